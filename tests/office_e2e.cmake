# The Office and MP3 readers end to end: offline runs of the engine over
# Word, PowerPoint and MP3 files, then search.cgi over the output
# (tests/lib/office_e2e.py).
if(TARGET VeskEngine64 AND TARGET search)
  foreach(group word ppt_mp3)
    add_test(NAME e2e.office_${group}
      COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/office_e2e_test.py
        --engine $<TARGET_FILE:VeskEngine64> --search $<TARGET_FILE:search>
        --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/office ${group})
    set_tests_properties(e2e.office_${group} PROPERTIES TIMEOUT 300)
  endforeach()
endif()
