# scripts/check-format over a small repository of its own.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME format.check_format
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/check_format_test.py ${PROJECT_SOURCE_DIR})
set_tests_properties(format.check_format PROPERTIES TIMEOUT 60)
