# Feed answers, CGI request edges and damaged index files, as CGI requests.
add_test(NAME search_feeds
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/feed_requests_test.py
    --search $<TARGET_FILE:search> --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/search)
set_tests_properties(search_feeds PROPERTIES TIMEOUT 120)
