// The maps read through a build of the titlemap library named by
// --library: its start takes a path, so a video manager's file inside an
// image is copied into a private file first, removed when it is read.
#ifndef TITLEMAP_DVDTITLES_LIBRARY_MAP_H
#define TITLEMAP_DVDTITLES_LIBRARY_MAP_H

#include "disc/result.h"
#include "library_loader.h"

// A MapReader over `start`. A count or map outside start's contract is
// refused, whatever the map holds, and blames the library, not the disc.
MapReader libraryMapReader(StartFunction start);

#endif
