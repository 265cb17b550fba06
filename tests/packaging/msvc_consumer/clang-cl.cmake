# Visual Studio's compiler and linker as clang-cl and lld-link stand in for
# them on any machine, for a freestanding program: no Windows SDK and no C
# runtime, so the program brings its own entry, mainCRTStartup, and names
# each import library itself.
#
#   -DTITLEMAP_MSVC_TARGET=i686-pc-windows-msvc|x86_64-pc-windows-msvc
#   [-DTITLEMAP_CLANG_CL=clang-cl] [-DTITLEMAP_LLD_LINK=lld-link]
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${TITLEMAP_MSVC_TARGET}")
find_program(TITLEMAP_CLANG_CL NAMES clang-cl clang-cl-14 clang-cl-15 clang-cl-16 REQUIRED)
find_program(TITLEMAP_LLD_LINK NAMES lld-link lld-link-14 lld-link-15 lld-link-16 REQUIRED)
set(CMAKE_C_COMPILER ${TITLEMAP_CLANG_CL})
set(CMAKE_C_COMPILER_TARGET ${TITLEMAP_MSVC_TARGET})
set(CMAKE_LINKER ${TITLEMAP_LLD_LINK})
find_program(CMAKE_MT NAMES llvm-mt llvm-mt-14 llvm-mt-15 llvm-mt-16)

# The compiler check and its ABI probe link a program against the C
# runtime, which is not here; the pointer size is what the probe would find.
set(CMAKE_C_COMPILER_WORKS ON)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(CMAKE_SIZEOF_VOID_P 8)
else()
    set(CMAKE_SIZEOF_VOID_P 4)
endif()

# No security cookie and no runtime functions: both live in the C runtime.
set(CMAKE_C_FLAGS_INIT "/GS- /clang:-ffreestanding")
set(CMAKE_C_STANDARD_LIBRARIES "")
set(CMAKE_EXE_LINKER_FLAGS_INIT "/entry:mainCRTStartup /nodefaultlib")
if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    # What a 32-bit Visual Studio link applies: every object must be safe
    # for structured exception handling, import libraries included.
    string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " /safeseh")
endif()
