# Whole result pages for a table of queries over engine-written and
# fixture-written index folders (tests/fixtures/golden/).
set(VESK_GOLDEN_TEST_ENGINE "")
if(TARGET VeskEngine64)
  set(VESK_GOLDEN_TEST_ENGINE --engine $<TARGET_FILE:VeskEngine64>)
endif()
foreach(group FixtureGolden EngineGolden Damage LargeIndex)
  add_test(NAME search_golden.${group}
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/search_golden_test.py
      --search $<TARGET_FILE:search> ${VESK_GOLDEN_TEST_ENGINE}
      --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures
      ${group})
  set_tests_properties(search_golden.${group} PROPERTIES TIMEOUT 300)
endforeach()
