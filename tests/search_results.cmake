# The result page: golden pages and result-block rules over a small index
# written by the fixture writer (tests/lib/index_fixture.py).
foreach(group Golden Blocks)
  add_test(NAME search_results.${group}
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/search_results_test.py
      --search $<TARGET_FILE:search>
      --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures
      ${group})
  set_tests_properties(search_results.${group} PROPERTIES TIMEOUT 120)
endforeach()
