# The spider's smoke test: the real engine crawls the test web site.
if(TARGET VeskEngine64)
  add_test(NAME e2e.spider_run
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/spider_run_test.py
            $<TARGET_FILE:VeskEngine64> ${PROJECT_SOURCE_DIR}/examples/spider.vcfg)
  set_tests_properties(e2e.spider_run PROPERTIES TIMEOUT 300)
endif()
