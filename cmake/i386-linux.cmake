# Every target of this tree is built for 32-bit x86, the only machine the plugin
# runs on. SSE2 arithmetic keeps x87 extended precision out of Double results.
# GCC unless a preset picks another compiler (the fuzz preset takes clang).
if(NOT DEFINED CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER gcc)
endif()
if(NOT DEFINED CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER g++)
endif()
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(ZKT_ARCH_FLAGS "-m32 -msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT "${ZKT_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ZKT_ARCH_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Find the i386 builds of libraries (libffi, Google Benchmark), never the host's 64-bit ones.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
