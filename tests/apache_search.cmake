# The search program behind a real Apache httpd over an engine-written
# output folder, and one result page rendered by headless chromium from it.
# Each is skipped (77) when Apache or chromium is not installed.
set(VESK_RESULTS_ENGINE_ARG "")
if(TARGET VeskEngine64)
  set(VESK_RESULTS_ENGINE_ARG --engine $<TARGET_FILE:VeskEngine64>)
endif()
foreach(check apache_search browser_results)
  add_test(NAME e2e.${check}
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/${check}_test.py
      --search $<TARGET_FILE:search> ${VESK_RESULTS_ENGINE_ARG}
      --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
  set_tests_properties(e2e.${check} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()
