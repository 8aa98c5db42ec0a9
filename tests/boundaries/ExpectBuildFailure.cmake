# Builds TARGET in BUILD_DIR and exits with an error only when the build
# fails with output matching EXPECTED.  Its test is marked WILL_FAIL, so the
# test passes exactly when the build fails for the expected reason; a build
# that succeeds, or fails for another reason, fails the test.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
  RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(rc EQUAL 0)
  message(STATUS "${TARGET} compiled, but it must not:\n${output}")
elseif(NOT output MATCHES "${EXPECTED}")
  message(STATUS "${TARGET} failed without \"${EXPECTED}\":\n${output}")
else()
  message(FATAL_ERROR "${TARGET} failed as it must: \"${EXPECTED}\"")
endif()
