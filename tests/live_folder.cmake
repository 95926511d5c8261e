# The output folder while the engine re-indexes it: parallel searches,
# planted links, a full disk.
if(TARGET VeskEngine64)
  add_test(NAME e2e.live_folder
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/live_folder_test.py
      --engine $<TARGET_FILE:VeskEngine64>
      --example ${PROJECT_SOURCE_DIR}/examples/offline.vcfg)
  set_tests_properties(e2e.live_folder PROPERTIES TIMEOUT 600)
endif()
