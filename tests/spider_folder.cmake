# The output folder a spider run leaves: failed crawls, a pending
# replacement, credentials of the start URL.
if(TARGET VeskEngine64)
  add_test(NAME e2e.spider_folder
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/spider_folder_test.py
      --engine $<TARGET_FILE:VeskEngine64>
      --example ${PROJECT_SOURCE_DIR}/examples/spider.vcfg)
  set_tests_properties(e2e.spider_folder PROPERTIES TIMEOUT 300)
endif()
