# The search program's index readers over index folders written by the
# fixture writer (tests/lib/index_fixture.py).
add_executable(index_probe ${CMAKE_CURRENT_SOURCE_DIR}/tools/index_probe.cpp)
target_link_libraries(index_probe PRIVATE vesk_search)

foreach(group Load Wordmap Dictionary PageInfo PageText Failures)
  add_test(NAME index_readers.${group}
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/index_readers_test.py
      --search $<TARGET_FILE:search> --probe $<TARGET_FILE:index_probe>
      --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/search
      ${group})
  set_tests_properties(index_readers.${group} PROPERTIES TIMEOUT 120)
endforeach()
