# WebAssembly with emscripten (Debian's package emscripten, or any emsdk on
# PATH): the toolchain's own CMake file, found through em-config.  The
# programs are built for node and started through it (the tests' launchers);
# the web page's module for browsers (web/).
find_program(GMPE_EM_CONFIG em-config REQUIRED)
execute_process(COMMAND ${GMPE_EM_CONFIG} EMSCRIPTEN_ROOT OUTPUT_VARIABLE GMPE_EMSCRIPTEN_ROOT
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
find_program(GMPE_NODE NAMES node nodejs REQUIRED)
# node alone: the toolchain's default adds a flag for threads, which the
# programs built here do not use.
set(CMAKE_CROSSCOMPILING_EMULATOR ${GMPE_NODE} CACHE FILEPATH "Runs the programs built for node")
include(${GMPE_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
