# The search program's page: template markers, script includes, the search
# form and the RSS document, run as CGI requests.
foreach(group Template Includes Form Rss)
  add_test(NAME search_output.${group}
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/search_output_test.py
      --search $<TARGET_FILE:search>
      --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/search
      ${group})
  set_tests_properties(search_output.${group} PROPERTIES TIMEOUT 120)
endforeach()
