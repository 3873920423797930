# Compiler settings and helpers shared by every target.

add_library(varnel_warnings INTERFACE)
# GCC 12 reports false -Wrestrict hits inside std::string at -O3 (GCC bug 105329).
target_compile_options(varnel_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(varnel_warnings INTERFACE -Wno-restrict)
endif()
if(VARNEL_WERROR)
  target_compile_options(varnel_warnings INTERFACE -Werror)
endif()

if(WIN32)
  # Every Windows binary carries its own C++ runtime: imports are system DLLs
  # and the host libraries only.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# Header-only third-party libraries from Debian's packages. The cross build
# must not see /usr/include as a whole, so each library gets its own folder.
set(VARNEL_THIRDPARTY_INCLUDE ${CMAKE_BINARY_DIR}/thirdparty-include)
file(MAKE_DIRECTORY ${VARNEL_THIRDPARTY_INCLUDE})
foreach(dir stb CLI nlohmann)
  if(EXISTS /usr/include/${dir} AND NOT EXISTS ${VARNEL_THIRDPARTY_INCLUDE}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${VARNEL_THIRDPARTY_INCLUDE}/${dir} SYMBOLIC)
  endif()
endforeach()
add_library(varnel_thirdparty INTERFACE)
target_include_directories(varnel_thirdparty SYSTEM INTERFACE ${VARNEL_THIRDPARTY_INCLUDE})

# GoogleTest: the packaged one on Linux, built from its sources for Windows.
function(varnel_find_gtest)
  if(TARGET GTest::gtest_main)
    return()
  endif()
  if(WIN32)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  else()
    find_package(GTest REQUIRED)
  endif()
endfunction()

# varnel_add_test(NAME SOURCES ... [LIBS ...]): one GoogleTest program, run by
# ctest as one test (under Wine for the Windows build).
function(varnel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  varnel_find_gtest()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gtest varnel_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                       ENVIRONMENT "VARNEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};VARNEL_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

# Layers: each layer of the module and of the host compiles against an include
# root of its own that holds only the folders it may see.
# varnel_stage(ROOT PATH...): an include root at ROOT in which each PATH
# (relative to the source tree: a folder or a single header) stands under its
# own name, as a link to the source. Made afresh at every configure.
function(varnel_stage root)
  file(REMOVE_RECURSE ${root})
  foreach(path ${ARGN})
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
endfunction()

# Image codec libraries: zlib everywhere (Debian's libz-mingw-w64-dev for the
# cross build, linked statically); libpng, libjpeg-turbo and giflib on Linux,
# where Debian carries them. Builds without them read those formats through
# stb_image behind the host's checks.
add_library(varnel_codec_libs INTERFACE)
find_package(Threads REQUIRED)
if(WIN32)
  find_library(VARNEL_ZLIB_STATIC NAMES libz.a REQUIRED)
  target_link_libraries(varnel_codec_libs INTERFACE ${VARNEL_ZLIB_STATIC} Threads::Threads)
  set(VARNEL_CODEC_LIBRARIES OFF)
else()
  find_package(ZLIB REQUIRED)
  find_package(PNG REQUIRED)
  find_package(JPEG REQUIRED)
  find_package(GIF REQUIRED)
  target_link_libraries(varnel_codec_libs INTERFACE PNG::PNG JPEG::JPEG GIF::GIF ZLIB::ZLIB Threads::Threads)
  set(VARNEL_CODEC_LIBRARIES ON)
endif()
