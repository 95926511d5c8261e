# Query loading through the search program: header, XML head, the requests
# that end at once, and a whole request over the basic fixture's index.
foreach(group Output Ends Road)
  add_test(NAME query_loading.${group}
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/query_loading_test.py
      --search $<TARGET_FILE:search>
      --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/search
      ${group})
  set_tests_properties(query_loading.${group} PROPERTIES TIMEOUT 120)
endforeach()
