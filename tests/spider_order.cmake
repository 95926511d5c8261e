# The spider's crawl order over a site of links in every form.
if(TARGET VeskEngine64)
  add_test(NAME e2e.spider_order
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/spider_order_test.py
            --engine $<TARGET_FILE:VeskEngine64> --example ${PROJECT_SOURCE_DIR}/examples/spider.vcfg)
  set_tests_properties(e2e.spider_order PROPERTIES TIMEOUT 120)
endif()
