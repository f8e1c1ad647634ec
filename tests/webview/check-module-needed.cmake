# SPDX-License-Identifier: GPL-3.0-or-later
# The Linux module starts the browser helper and never links GTK or WebKit itself: they clash with
# hosts built on other toolkits. Fails when a NEEDED entry of the module names one of them.
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump could not read ${MODULE}")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${headers}")
if(NOT needed)
  message(FATAL_ERROR "no NEEDED entries found in ${MODULE}")
endif()
foreach(entry ${needed})
  string(TOLOWER "${entry}" entry)
  if(entry MATCHES "gtk|gdk|webkit|javascriptcore|soup")
    message(FATAL_ERROR "the module links ${entry}")
  endif()
endforeach()
message(STATUS "${needed}")
