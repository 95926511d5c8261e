# Sitemaps, search-log import and autocomplete data over the real engine and
# search program: run 1 writes the index and sitemaps, the search program
# logs searches, run 2 imports the log by path and over HTTP from 127.0.0.1.
if(TARGET VeskEngine64)
  add_test(NAME e2e.search_logs
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/search_logs_test.py
      --search $<TARGET_FILE:search> --engine $<TARGET_FILE:VeskEngine64>
      --example ${PROJECT_SOURCE_DIR}/examples/offline.vcfg)
  set_tests_properties(e2e.search_logs PROPERTIES TIMEOUT 300)
endif()
