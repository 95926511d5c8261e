# docxtract over packages written by the test: command lines, exit statuses,
# the text it appends and the private working folder.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(TARGET docxtract)
  add_test(NAME e2e.docxtract
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/docxtract_test.py
      --docxtract $<TARGET_FILE:docxtract>)
  set_tests_properties(e2e.docxtract PROPERTIES TIMEOUT 300)
endif()
