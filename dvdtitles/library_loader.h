// How dvdtitles loads a build of the titlemap library named by --library,
// as a host does, and reads the maps through its start.
#ifndef TITLEMAP_DVDTITLES_LIBRARY_LOADER_H
#define TITLEMAP_DVDTITLES_LIBRARY_LOADER_H

#include <cstdint>
#include <filesystem>
#include <string>

#include "titlemap.h"

using StartFunction = int32_t(TITLEMAP_CALL*)(const char*, TitleMapEntry**);

// Loads `library`, exactly the file named, and finds start in it; on
// failure says why in `error`.
StartFunction loadStart(const std::filesystem::path& library, std::string& error);

// The library that loadStart loaded, as it was named, for messages that
// blame it; "the library" before any was loaded.
std::string loadedLibrary();

#endif
