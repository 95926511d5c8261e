# Page words and query words through the real engine and the search program.
if(TARGET VeskEngine64)
  foreach(group Characters Feeds FileNames JoinRuns Snippets CorruptFiles)
    add_test(NAME page_query_words.${group}
      COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/page_query_words_test.py
        $<TARGET_FILE:VeskEngine64> ${PROJECT_SOURCE_DIR}/examples/offline.vcfg $<TARGET_FILE:search>
        ${group})
    set_tests_properties(page_query_words.${group} PROPERTIES TIMEOUT 120)
  endforeach()
endif()
