# CTest reports the real-Firefox test, which skips every case in this build, as skipped rather
# than passed. Its CTest file is run by a CTest of its own in a folder of its own, so the outer
# run's logs are left alone.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${BUILD_DIR}/tests/real_firefox/CTestTestfile.cmake DESTINATION ${WORK_DIR})
execute_process(COMMAND ${CTEST} WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out MATCHES "real_firefox_e2e_test [.]+[*]+Skipped")
  message(FATAL_ERROR "expected CTest to report the test as skipped (status ${status}):\n${out}")
endif()
