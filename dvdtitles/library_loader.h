// How dvdtitles finds and loads the library at run time, as a host does.
#ifndef TITLEMAP_DVDTITLES_LIBRARY_LOADER_H
#define TITLEMAP_DVDTITLES_LIBRARY_LOADER_H

#include <cstdint>
#include <filesystem>
#include <string>

#include "information_file.h"

// The library's file name: the DLL on Windows; elsewhere the soname, which a
// runtime-only install has without the development symlink.
#ifdef _WIN32
inline constexpr char kLibraryName[] = "titlemap.dll";
#else
inline constexpr char kLibraryName[] = TITLEMAP_LIBRARY_FILE;
#endif

// The library that dvdtitles loads when none is named. On Windows the DLL
// beside the program. Elsewhere the soname beside the program (a build
// tree), else in the program's own install tree, else the bare soname for
// the system's own search.
std::filesystem::path defaultLibrary();

// Loads `library` and finds start in it; on failure says why in `error`.
StartFunction loadStart(const std::filesystem::path& library, std::string& error);

// The library that loadStart loaded, as it was named, for messages that
// blame it; "the library" before any was loaded.
std::string loadedLibrary();

#endif
