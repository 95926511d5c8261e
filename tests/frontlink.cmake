# The engine driven through its shared-memory link by the front-end double.
if(TARGET VeskEngine64)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  foreach(suite ControlProtocol SegmentLifecycle RealRun)
    add_test(NAME frontlink_${suite}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/frontlink_protocol_test.py
              ${VESK_DIST_DIR} -v ${suite})
    set_tests_properties(frontlink_${suite} PROPERTIES TIMEOUT 300)
  endforeach()
endif()
