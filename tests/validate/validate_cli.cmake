# varnel-host validate as CI runs it:
#   cmake -DHOST=... -DMODULE=... -DWORK=... -DEXIT=0|1 -DEXPECT=regex [-DARGS="a b"] [-DEMULATOR=...]
#         -P validate_cli.cmake
# Runs the validator on MODULE in WORK and asserts its exit code and that its
# output matches EXPECT. When ARGS ask for --json and --junit, it also reads
# the JSON on stdout and the JUnit file written.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
separate_arguments(ARGS)
set(REPORTS OFF)
if("--json" IN_LIST ARGS)
  set(REPORTS ON)
endif()
execute_process(COMMAND ${EMULATOR} ${HOST} validate ${MODULE} ${ARGS} WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
set(all "${stdout}\n${stderr}")
if(NOT rc EQUAL EXIT)
  message(FATAL_ERROR "validate ${MODULE} exited with ${rc}, not ${EXIT}:\n${all}")
endif()
if(NOT all MATCHES "${EXPECT}")
  message(FATAL_ERROR "validate ${MODULE}: nothing matches '${EXPECT}' in:\n${all}")
endif()

if(REPORTS)
  string(JSON failed GET "${stdout}" failed)
  string(JSON passed GET "${stdout}" passed)
  string(JSON runs GET "${stdout}" runs)
  string(JSON checks LENGTH "${stdout}" checks)
  if(NOT failed EQUAL 0 OR passed LESS 7 OR runs LESS 1000)
    message(FATAL_ERROR "the JSON report says ${passed} passed, ${failed} failed, ${runs} runs:\n${stdout}")
  endif()
  file(READ ${WORK}/results.xml xml)
  string(REGEX MATCHALL "<testcase " cases "${xml}")
  list(LENGTH cases count)
  if(NOT count EQUAL checks OR NOT xml MATCHES "failures=\"0\"")
    message(FATAL_ERROR "the JUnit report holds ${count} test cases for ${checks} checks:\n${xml}")
  endif()
endif()
message(STATUS "validate ${MODULE}: exit ${rc}, output as expected")
