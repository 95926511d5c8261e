# Configuration files of versions 2.1 and 3.0 and marker-less sectioned
# ones, written by tests/lib/legacy_config.py, read by the real engine.
if(TARGET VeskEngine64)
  add_test(NAME e2e.legacy_config
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/legacy_config_test.py
      --search $<TARGET_FILE:search> --engine $<TARGET_FILE:VeskEngine64>)
  set_tests_properties(e2e.legacy_config PROPERTIES TIMEOUT 300)
endif()
