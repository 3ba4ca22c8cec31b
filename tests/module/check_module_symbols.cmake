# Fails unless the module's dynamic symbol table defines exactly the four COM server
# entry points and DllInstall.
# Usage: cmake -DNM=<nm> -DMODULE=<module file> -P check_module_symbols.cmake
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(defined "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
    list(APPEND defined "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT defined)
set(expected DllCanUnloadNow DllGetClassObject DllInstall DllRegisterServer DllUnregisterServer)
if(NOT defined STREQUAL expected)
  message(FATAL_ERROR "${MODULE} defines: ${defined}\nexpected exactly: ${expected}")
endif()
message(STATUS "${MODULE} defines exactly: ${defined}")
