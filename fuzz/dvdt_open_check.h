// What the two fuzz targets over dvdt_open_reader share: the input read
// as a disc image from memory through the reader's callback, opened whole
// and as its map alone, each open held to the contract that the typed
// calls show. fuzz_dvdt_open checks that alone; fuzz_dvdt_forms adds the
// JSON and every printed form of the same discs.
//
// The input is fuzz_image's sparse medium (fuzz_image.cpp), so that its
// seeds serve here too: bytes 0 and 1 (its medium's fault and the mending
// of tags) are not used, bytes 2-5 give the image's length in sectors, then
// records of a sector number, a count and that many bytes of the sector.
#ifndef TITLEMAP_FUZZ_DVDT_OPEN_CHECK_H
#define TITLEMAP_FUZZ_DVDT_OPEN_CHECK_H

#include <cstddef>
#include <cstdint>

#include "dvdtitles.h"

// Stops the run, naming the broken rule, unless `holds`.
void require(bool holds, const char* what);

// The name that each image is opened under, as the result's path.
extern const char kFuzzImageName[];

// Checks made beside the contract on each disc that an open gave, before
// it is closed: `flags` are the open's.
using DiscCheck = void (*)(const dvdt_disc* disc, int status, unsigned flags);

// Opens the image that `data` describes whole and then as its map alone,
// and stops on any break of the open's contract: a status outside the
// header's, a disc not handed out (or handed out with DVDT_NO_MEMORY), a
// read past the image's length or after the call returned, a descriptor
// left open, an error given or missing against the status, a title, a
// chapter, a stream or a problem that the counts give and the calls refuse
// (or the other way round), numbers beyond the map's, a title known or its
// reason given wrongly (under DVDT_MAP_ONLY or not), a main title beyond
// the titles, and the two reads with different maps. `more` runs on each
// disc after those checks.
void fuzzDvdtOpen(const std::uint8_t* data, std::size_t size, DiscCheck more);

#endif
