# The command line runs with no display: objdump -p names no QtGui or QtWidgets among the
# libraries velris-cli needs.
execute_process(COMMAND objdump -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "objdump -p ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${headers}")
message(STATUS "${needed}")
if(NOT needed MATCHES "Qt6Core")
    message(FATAL_ERROR "velris-cli needs no QtCore? ${needed}")
endif()
if(needed MATCHES "Qt6(Gui|Widgets)|libX11|libxcb|libGL")
    message(FATAL_ERROR "velris-cli needs a window system's libraries: ${needed}")
endif()
