# Builds and runs the consumer project against this build of the library.
#   cmake -DMODE=package|subdirectory -DBUILD_DIR=<this build> -DSOURCE_DIR=<sources>
#         -DWORK_DIR=<scratch> -DCXX=<compiler> [-DCXX_FLAGS=<flags>] -DBUILD_TYPE=<type> -P run.cmake
# CXX_FLAGS: the build's own (such as -stdlib=libc++), for a consumer that links with it.
# package: install this build into WORK_DIR/prefix, then find_package from there.
# subdirectory: take the sources in with add_subdirectory.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

set(consumer ${CMAKE_CURRENT_LIST_DIR}/consumer)
file(REMOVE_RECURSE ${WORK_DIR})
set(args -S ${consumer} -B ${WORK_DIR}/build -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
         "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
if(MODE STREQUAL "package")
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
  foreach(f bin/casetab bin/magsweep bin/distsweep include/gmpe/kv_gm_sub4y.h
            share/man/man1/casetab.1 share/man/man5/gmpe-files.5 share/gmpe/examples/coeffs.txt)
    if(NOT EXISTS ${WORK_DIR}/prefix/${f})
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
  # The programs' own pieces stay in the build.
  file(GLOB_RECURSE private_files ${WORK_DIR}/prefix/include/gmpe/programs/* ${WORK_DIR}/prefix/lib*/*gmpe_programs*)
  if(private_files)
    message(FATAL_ERROR "installed, but private to the programs: ${private_files}")
  endif()
  list(APPEND args -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
else()
  list(APPEND args -DGMPE_SOURCE_DIR=${SOURCE_DIR})
endif()
run(${CMAKE_COMMAND} ${args})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build --parallel 4)

execute_process(COMMAND ${WORK_DIR}/build/scenario RESULT_VARIABLE rc OUTPUT_VARIABLE out)
file(READ ${consumer}/expected.txt expected)
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "scenario: status ${rc}, output:\n${out}\nexpected:\n${expected}")
endif()
message(STATUS "scenario output as expected:\n${out}")
