# The search itself (word lookup, matching and filters, kept results and
# their order) over index folders written by the fixture writer, through the
# match probe (the real road up to the sorted results).
add_executable(match_probe ${CMAKE_CURRENT_SOURCE_DIR}/tools/match_probe.cpp)
target_link_libraries(match_probe PRIVATE vesk_search)

foreach(group Lookup Matching Ordering Program)
  add_test(NAME search_match.${group}
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/search_match_test.py
      --search $<TARGET_FILE:search> --probe $<TARGET_FILE:match_probe>
      --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/search
      ${group})
  set_tests_properties(search_match.${group} PROPERTIES TIMEOUT 120)
endforeach()
