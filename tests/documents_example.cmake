# examples/documents.vcfg end to end: the real engine over a folder of every
# kind of document, then search.cgi over its output.
find_program(VESK_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(TARGET VeskEngine64 AND TARGET search AND TARGET docxtract AND VESK_SYSTEM_PYTHON)
  add_test(NAME e2e.documents_example
    COMMAND ${VESK_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/documents_example_test.py
      --engine $<TARGET_FILE:VeskEngine64> --search $<TARGET_FILE:search>
      --plugins ${VESK_DIST_DIR}/plugins --tools ${CMAKE_CURRENT_SOURCE_DIR}/tools
      --example ${PROJECT_SOURCE_DIR}/examples/documents.vcfg)
  set_tests_properties(e2e.documents_example PROPERTIES TIMEOUT 120)
endif()
