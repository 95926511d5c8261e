# The result page: golden pages and result-block rules over a small index
# written by the fixture writer (tests/lib/index_fixture.py), and golden
# pages over the engine's own output for tests/fixtures/results/site.
set(VESK_RESULTS_TEST_ENGINE "")
if(TARGET VeskEngine64)
  set(VESK_RESULTS_TEST_ENGINE --engine $<TARGET_FILE:VeskEngine64>)
endif()
foreach(group Golden EngineGolden Blocks)
  add_test(NAME search_results.${group}
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/search_results_test.py
      --search $<TARGET_FILE:search> ${VESK_RESULTS_TEST_ENGINE}
      --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures
      ${group})
  set_tests_properties(search_results.${group} PROPERTIES TIMEOUT 300)
endforeach()
