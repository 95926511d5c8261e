# The search program's road up to the filled request: data folder, settings,
# form data and parameters, run as CGI requests.
add_executable(search_probe ${CMAKE_CURRENT_SOURCE_DIR}/tools/search_probe.cpp)
target_link_libraries(search_probe PRIVATE vesk_search)

foreach(group Settings FormData DataFolder RequestState)
  add_test(NAME search_entry.${group}
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/search_entry_test.py
      --search $<TARGET_FILE:search> --probe $<TARGET_FILE:search_probe>
      --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/search
      ${group})
  set_tests_properties(search_entry.${group} PROPERTIES TIMEOUT 120)
endforeach()
