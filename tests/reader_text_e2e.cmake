# Reader and converter text end to end: the engine with the real converters
# over documents whose text looks like markup, then search.cgi over its
# output. The fixtures need Debian's python3 (python3-pil, python3-mutagen,
# python3-xlsxwriter).
find_program(VESK_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(TARGET VeskEngine64 AND TARGET search AND TARGET docxtract AND VESK_SYSTEM_PYTHON)
  add_test(NAME e2e.reader_text
    COMMAND ${VESK_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/reader_text_e2e_test.py
      --engine $<TARGET_FILE:VeskEngine64> --search $<TARGET_FILE:search>
      --plugins ${VESK_DIST_DIR}/plugins --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/office)
  set_tests_properties(e2e.reader_text PROPERTIES TIMEOUT 300)
endif()
