# Linux i386 build on an x86-64 host: the multilib compilers with -m32.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
# So that find_package sees libgtest-dev:i386 rather than the amd64 package.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# i386 binaries run natively on the x86-64 kernel: no emulator.
