# Windows with the posix-thread mingw-w64 compilers, whose std::mutex
# GoogleTest needs; tests run under wine. The toolchain file of each
# bitness sets TITLEMAP_MINGW_TRIPLET and includes this one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TITLEMAP_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TITLEMAP_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TITLEMAP_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TITLEMAP_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Through wine-run.sh, which starts a program again when wine could not
# start it at all, as happens now and then under load.
find_program(TITLEMAP_WINE wine)
if(TITLEMAP_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
