# cmake -DGZIP=... -DINPUT=... -DOUTPUT=... -P gzip.cmake
# Compresses INPUT into OUTPUT without a name or time stamp, so the bytes
# depend on the content only.
get_filename_component(dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
execute_process(COMMAND "${GZIP}" -9nc "${INPUT}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "gzip failed on ${INPUT}: ${result}")
endif()
