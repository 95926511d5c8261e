# Spelling suggestions, recommended links and the search log over an output
# folder the real engine wrote for the garden site.
if(TARGET VeskEngine64)
  add_test(NAME e2e.engine_extras
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/engine_extras_test.py
      --search $<TARGET_FILE:search> --engine $<TARGET_FILE:VeskEngine64>
      --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures
      --example ${PROJECT_SOURCE_DIR}/examples/offline.vcfg)
  set_tests_properties(e2e.engine_extras PROPERTIES TIMEOUT 300)
endif()
