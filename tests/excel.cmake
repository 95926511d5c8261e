# The spreadsheet reader over workbooks that tests/lib/biff_writer.py
# generates, the sample workbooks of libspreadsheet-parseexcel-perl (against
# python3-xlrd) and tests/fixtures/office/ledger.xls, through
# tests/tools/xls_probe.
add_executable(xls_probe ${CMAKE_CURRENT_SOURCE_DIR}/tools/xls_probe.cpp)
target_include_directories(xls_probe PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(xls_probe PRIVATE vesk_extract)

foreach(group Records Real Hostile)
  add_test(NAME excel.${group}
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/excel_readers_test.py
      --probe $<TARGET_FILE:xls_probe>
      --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/office
      --sanitized $<BOOL:${VESK_SANITIZE}>
      ${group})
  set_tests_properties(excel.${group} PROPERTIES TIMEOUT 600)
endforeach()
