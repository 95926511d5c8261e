# The engine's widths: large sparse files, and the 32-bit and 64-bit engines
# writing the same index (VESK_OTHER_DIST: the other width's program folder).
set(VESK_OTHER_DIST "" CACHE PATH "Program folder of the other width's build, for the cross-width test")
if(TARGET VeskEngine64)
  add_test(NAME e2e.width
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/width_test.py
            --engine $<TARGET_FILE:VeskEngine64> --example ${PROJECT_SOURCE_DIR}/examples/offline.vcfg
            --site ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/offline/site --other-dist "${VESK_OTHER_DIST}")
  set_tests_properties(e2e.width PROPERTIES TIMEOUT 600)
endif()
