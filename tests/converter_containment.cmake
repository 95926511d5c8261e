# Converters that hang, flood their output file or standard output, or leave
# a child in a session of its own: the real engine over them ends its run.
if(TARGET VeskEngine64 AND TARGET search)
  add_test(NAME e2e.converter_containment
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/converter_containment_test.py
      --engine $<TARGET_FILE:VeskEngine64> --search $<TARGET_FILE:search>
      --tools ${CMAKE_CURRENT_SOURCE_DIR}/tools)
  set_tests_properties(e2e.converter_containment PROPERTIES TIMEOUT 120)
endif()
