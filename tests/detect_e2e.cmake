# Typing by content, duplicates, side files, thumbnails and categories over
# one offline run of the real engine, checked through the real search program.
if(TARGET VeskEngine64 AND TARGET search)
  add_test(NAME e2e.detect
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/detect_e2e_test.py
      --engine $<TARGET_FILE:VeskEngine64> --search $<TARGET_FILE:search>
      --example ${PROJECT_SOURCE_DIR}/examples/offline.vcfg)
  set_tests_properties(e2e.detect PROPERTIES TIMEOUT 300)
endif()
