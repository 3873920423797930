# varnel-host info as people run it:
#   cmake -DHOST=... -DMODULE=... -DWORK=... [-DEMULATOR=...] -P info_cli.cmake
# The list in text and JSON, the module built beside the program by default,
# and one line on stderr with a non-zero exit for files that are no module.
cmake_minimum_required(VERSION 3.25)

function(run out_rc out_stdout out_stderr)
  execute_process(COMMAND ${EMULATOR} ${HOST} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  set(${out_rc} "${rc}" PARENT_SCOPE)
  set(${out_stdout} "${stdout}" PARENT_SCOPE)
  set(${out_stderr} "${stderr}" PARENT_SCOPE)
endfunction()

function(expect_list label stdout)
  foreach(pattern "kind +eFKT\n" "name +\\$\\$\\$/Orrery/KVFilters/KVVarnelKey/Name\n +default +Varnel Key\n"
                  "category +\\$\\$\\$/Orrery/FiltersAndEffects/Category/Keying\n +default +Keying\n"
                  "entry point +EffectMain" "version +0x00080000\n" "global flags +0x000000E0\n"
                  "match name +KORV Legacy Key Varnel\n" "ePVR +2\n" "eSVR +13\n" "eINF +0\n" "kvFL +8\n")
    if(NOT stdout MATCHES "${pattern}")
      message(FATAL_ERROR "${label}: no line matching '${pattern}' in:\n${stdout}")
    endif()
  endforeach()
endfunction()

run(rc stdout stderr info ${MODULE})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "info MODULE failed (${rc}): ${stderr}")
endif()
expect_list("info MODULE" "${stdout}")

run(rc stdout stderr info)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "info without MODULE failed (${rc}): ${stderr}")
endif()
expect_list("info" "${stdout}")

run(rc stdout stderr info ${MODULE} --json)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "info --json failed (${rc}): ${stderr}")
endif()
foreach(check "kind=eFKT" "entryPoint=EffectMain" "version=524288" "globalFlags=224" "versionHex=0x00080000"
              "matchName=KORV Legacy Key Varnel" "name.key=$$$/Orrery/KVFilters/KVVarnelKey/Name"
              "name.default=Varnel Key" "category.default=Keying" "eSVR=13" "kvFL=8")
  string(FIND "${check}" "=" eq)
  string(SUBSTRING "${check}" 0 ${eq} member)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${check}" ${from} -1 expected)
  string(REPLACE "." ";" path "${member}")
  string(JSON actual ERROR_VARIABLE error GET "${stdout}" ${path})
  if(error OR NOT actual STREQUAL expected)
    message(FATAL_ERROR "info --json: ${member} is '${actual}' (${error}), not '${expected}':\n${stdout}")
  endif()
endforeach()

file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/notes.txt "not a module\n")
file(REMOVE ${WORK}/missing.so)
foreach(case "missing.so|no such file" "notes.txt|not a module")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 fault)
  run(rc stdout stderr info ${WORK}/${name})
  string(STRIP "${stderr}" line)
  if(rc EQUAL 0 OR NOT stdout STREQUAL "" OR line MATCHES "\n" OR NOT line MATCHES "${name}: ${fault}")
    message(FATAL_ERROR "info ${name}: exit ${rc}, stdout '${stdout}', stderr '${stderr}'")
  endif()
endforeach()
message(STATUS "varnel-host info: text, JSON, default module and bad input as expected")
