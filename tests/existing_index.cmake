# Jobs on an existing index through the front-end protocol: the page list
# (command 8) and page deletion (command 9) against the real engine, then
# the real search program over the edited folder.
if(TARGET VeskEngine64)
  add_test(NAME e2e.existing_index
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/existing_index_test.py
      --search $<TARGET_FILE:search> --engine $<TARGET_FILE:VeskEngine64>
      --example ${PROJECT_SOURCE_DIR}/examples/offline.vcfg)
  set_tests_properties(e2e.existing_index PROPERTIES TIMEOUT 600)
endif()
