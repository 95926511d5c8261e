# The finishing touches of a search page over index folders written by the
# fixture writer: recommended links, spelling suggestions, the autocomplete
# answer and the search log; with node, the program folder's autocomplete
# script over the program's own answer.
find_program(VESK_NODE NAMES node nodejs)
set(vesk_extras_groups Recommended Spelling Autocomplete SearchLog)
if(VESK_NODE)
  list(APPEND vesk_extras_groups AutocompleteScript)
endif()
foreach(group IN LISTS vesk_extras_groups)
  add_test(NAME search_extras.${group}
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/search_extras_test.py
      --search $<TARGET_FILE:search>
      --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/search
      --script ${PROJECT_SOURCE_DIR}/resources/extras/vesk_autocomplete.js
      --node "${VESK_NODE}"
      ${group})
  set_tests_properties(search_extras.${group} PROPERTIES TIMEOUT 120)
endforeach()
