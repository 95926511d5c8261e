# The engine's main smoke test: an offline run over the fixture site.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(TARGET VeskEngine64)
  add_test(NAME e2e.offline_run
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/offline_run_test.py
            $<TARGET_FILE:VeskEngine64> ${PROJECT_SOURCE_DIR}/examples/offline.vcfg
            ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/offline/site)
  set_tests_properties(e2e.offline_run PROPERTIES TIMEOUT 300)
endif()
