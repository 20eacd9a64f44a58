# Renders one man page as an HTML page with mandoc: cmake -DMANDOC=... -DPAGE=... -DOUTPUT=... -P
execute_process(COMMAND "${MANDOC}" -Thtml "${PAGE}" OUTPUT_FILE "${OUTPUT}.new" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.new")
  message(FATAL_ERROR "mandoc could not render ${PAGE}")
endif()
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
