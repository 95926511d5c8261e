# Document conversion end to end: the engine with the real converters and
# docxtract over generated documents, then search.cgi over its output. The
# fixtures need Debian's python3 (python3-pil).
find_program(VESK_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(TARGET VeskEngine64 AND TARGET search AND TARGET docxtract AND VESK_SYSTEM_PYTHON)
  list(GET VESK_PASSWORD_SCRAMBLE 0 _vesk_documents_key)
  add_test(NAME e2e.documents
    COMMAND ${VESK_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/documents_e2e_test.py
      --engine $<TARGET_FILE:VeskEngine64> --search $<TARGET_FILE:search>
      --plugins ${VESK_DIST_DIR}/plugins --tools ${CMAKE_CURRENT_SOURCE_DIR}/tools
      --scramble-key ${_vesk_documents_key})
  set_tests_properties(e2e.documents PROPERTIES TIMEOUT 300)
endif()
