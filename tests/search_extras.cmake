# The finishing touches of a search page over index folders written by the
# fixture writer: recommended links, spelling suggestions, the autocomplete
# answer and the search log.
foreach(group Recommended Spelling Autocomplete SearchLog)
  add_test(NAME search_extras.${group}
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/search_extras_test.py
      --search $<TARGET_FILE:search>
      --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/search
      ${group})
  set_tests_properties(search_extras.${group} PROPERTIES TIMEOUT 120)
endforeach()
