# Cross-compiling for 32-bit x86 Linux with Debian's cross compiler
# (g++-i686-linux-gnu).  The project's CMakeLists.txt adds -msse2
# -mfpmath=sse (the compiler's default is the x87 unit).  An x86-64 Linux
# kernel runs the programs as they are: the tests start them with the cross
# toolchain's own dynamic loader and libraries.  (Under qemu-i386 7.2 the
# programs hang at their first thread.)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib)
