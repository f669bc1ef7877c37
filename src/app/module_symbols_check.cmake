# Run after the program and the window's module are built (cmake -DNM=... -DPROGRAM=...
# -DMODULE=... -DSTAMP=... -P): every function, object or type of the program's own that the
# module calls must be in what the program shows it, or the window would fail to load at run
# time. Fails the build with one line naming what is missing and where to add it.
execute_process(COMMAND ${NM} -D --undefined-only ${MODULE} OUTPUT_VARIABLE wanted
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list what ${MODULE} calls")
endif()
execute_process(COMMAND ${NM} -D --defined-only ${PROGRAM} OUTPUT_VARIABLE shown
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list what ${PROGRAM} shows its modules")
endif()
set(missing)
string(REGEX MATCHALL "U [^\n]+" wanted_lines "${wanted}")
foreach(line ${wanted_lines})
  string(SUBSTRING "${line}" 2 -1 name)
  if(NOT name MATCHES "^_Z(N|NK|TI|TS|TV|Th[^N]*)N?2kv")
    continue()
  endif()
  string(FIND "${shown}" " ${name}\n" at)
  if(at EQUAL -1)
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  execute_process(COMMAND c++filt ${missing} OUTPUT_VARIABLE readable)
  string(REPLACE "\n" "; " readable "${readable}")
  message(FATAL_ERROR "the window's module calls what the program does not hold: ${readable}"
    "add their sources to kvsdl in CMakeLists.txt")
endif()
file(TOUCH ${STAMP})
