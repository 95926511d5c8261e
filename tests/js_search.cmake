# The JavaScript platform end to end: the engine writes its script index for
# a fixture folder; e2e.js_search serves it on 127.0.0.1 and runs the browser
# search in headless chromium, e2e.js_parity runs search.js under node
# against search.cgi over the same tree.
if(TARGET VeskEngine64)
  foreach(name search parity)
    add_test(NAME e2e.js_${name}
      COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/js_${name}_test.py
        --engine $<TARGET_FILE:VeskEngine64>
        --example ${PROJECT_SOURCE_DIR}/examples/offline.vcfg)
    set_tests_properties(e2e.js_${name} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
  endforeach()
endif()
