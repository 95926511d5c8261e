# The engine loads a real configuration file at start-up.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(TARGET VeskEngine64)
  add_test(NAME e2e.config_load
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/config_load_test.py
            $<TARGET_FILE:VeskEngine64> ${PROJECT_SOURCE_DIR}/examples/offline.vcfg)
  set_tests_properties(e2e.config_load PROPERTIES TIMEOUT 300)
endif()
