# The Office binary readers (compound files, property sets, Word,
# PowerPoint) and the MP3 converter over files that tests/lib/cfb_writer.py,
# ppt_writer.py and mp3_writer.py generate, and over the documents in
# tests/fixtures/office, through tests/tools/compound_probe.
add_executable(compound_probe ${CMAKE_CURRENT_SOURCE_DIR}/tools/compound_probe.cpp)
target_include_directories(compound_probe PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(compound_probe PRIVATE vesk_engine_all)

foreach(group Compound Properties Word Oracle Hostile Ppt PptHostile Mp3 Mp3Oracle Mp3Hostile)
  add_test(NAME office.${group}
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/office_readers_test.py
      --probe $<TARGET_FILE:compound_probe>
      --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/office
      --sanitized $<BOOL:${VESK_SANITIZE}>
      ${group})
  set_tests_properties(office.${group} PROPERTIES TIMEOUT 300)
endforeach()
