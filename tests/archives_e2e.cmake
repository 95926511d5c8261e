# Archives end to end: ZIP, GZ and TAR members indexed by the real engine and
# found by the real search program; hostile archives on the way.
if(TARGET VeskEngine64 AND TARGET search)
  add_test(NAME e2e.archives
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/archives_e2e_test.py
      --engine $<TARGET_FILE:VeskEngine64> --search $<TARGET_FILE:search>
      --example ${PROJECT_SOURCE_DIR}/examples/offline.vcfg)
  set_tests_properties(e2e.archives PROPERTIES TIMEOUT 300)
endif()
