# Checks the built module file with the toolchain's binutils:
#   cmake -DMODULE=... -DNM=... -DOBJDUMP=... -DWINDOWS=ON|OFF -P check_module_file.cmake
# Linux: EffectMain is the one defined dynamic symbol.
# Windows: EffectMain is the one export, imports are system DLLs and the host
# libraries only, and the resources are there: PIPL 16000 (354 bytes, language
# neutral), the version information and the manifest (id 2) asking for asInvoker.

cmake_minimum_required(VERSION 3.25)

function(fail message)
  message(FATAL_ERROR "${MODULE}: ${message}")
endfunction()

if(NOT WINDOWS)
  execute_process(COMMAND ${NM} -D --defined-only ${MODULE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("nm failed")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  set(symbols "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" symbol "${line}")
    list(APPEND symbols "${symbol}")
  endforeach()
  if(NOT symbols STREQUAL "EffectMain")
    fail("defines the dynamic symbols [${symbols}], not EffectMain alone")
  endif()
  message(STATUS "exports: ${symbols}")
  return()
endif()

execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("objdump failed")
endif()

# Exports: the lines of the name pointer table.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[ *[0-9]+\\] [^\n]+\n)*" table "${out}")
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" names "${table}")
list(TRANSFORM names REPLACE "^\t\\[ *[0-9]+\\] " "")
if(NOT names STREQUAL "EffectMain")
  fail("exports [${names}], not EffectMain alone")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${out}")
list(TRANSFORM imports REPLACE "^DLL Name: " "")
set(allowed kernel32.dll msvcrt.dll ucrtbase.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll
            comdlg32.dll comctl32.dll ntdll.dll)
foreach(dll IN LISTS imports)
  string(TOLOWER "${dll}" lower)
  if(lower IN_LIST allowed OR lower MATCHES "^api-ms-win-" OR lower MATCHES "^(lib)?(tarnbase|tarnview|tarndesk|brio)")
    continue()
  endif()
  fail("imports ${dll}, which is neither a system DLL nor a host library")
endforeach()

set(line "[^\n]*\n")
if(NOT out MATCHES "name: [^\n]*: PIPL, ${line}${line}[0-9a-f]+ +Entry: ID: 0x003e80, ${line}${line}[0-9a-f]+ +Entry: ID: 00000000, ${line}[0-9a-f]+ +Leaf: [^\n]*Size: 0x000162,")
  fail("carries no language-neutral PIPL 16000 resource of 354 bytes")
endif()
if(NOT out MATCHES "Entry: ID: 0x000010, ${line}${line}[0-9a-f]+ +Entry: ID: 0x000001,")
  fail("carries no version information")
endif()
if(NOT out MATCHES "Entry: ID: 0x000018, ${line}${line}[0-9a-f]+ +Entry: ID: 0x000002,")
  fail("carries no manifest with id 2")
endif()
file(STRINGS ${MODULE} level REGEX "requestedExecutionLevel level=\"asInvoker\"")
if(NOT level)
  fail("its manifest does not ask for asInvoker")
endif()
message(STATUS "exports: ${names}; imports: ${imports}; PIPL, version and manifest present")
