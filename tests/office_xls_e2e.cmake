# The spreadsheet reader end to end: an offline run of the engine over
# workbooks, then search.cgi over the output (tests/office_xls_e2e_test.py).
if(TARGET VeskEngine64 AND TARGET search)
  add_test(NAME e2e.office_xls
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/office_xls_e2e_test.py
      --engine $<TARGET_FILE:VeskEngine64> --search $<TARGET_FILE:search>
      --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/office)
  set_tests_properties(e2e.office_xls PROPERTIES TIMEOUT 300)
endif()
