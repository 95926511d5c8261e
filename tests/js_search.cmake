# The JavaScript platform end to end: the engine writes its script index for
# a fixture folder, a static server on 127.0.0.1 serves it, and headless
# chromium runs the browser search.
if(TARGET VeskEngine64)
  add_test(NAME e2e.js_search
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/js_search_test.py
      --engine $<TARGET_FILE:VeskEngine64>
      --example ${PROJECT_SOURCE_DIR}/examples/offline.vcfg)
  set_tests_properties(e2e.js_search PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
