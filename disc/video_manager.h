// The title map of a video manager's file, read where the file lies by the
// information-file reader, or by a host's own MapReader.
#ifndef TITLEMAP_DISC_VIDEO_MANAGER_H
#define TITLEMAP_DISC_VIDEO_MANAGER_H

#include <optional>
#include <string>

#include "disc/result.h"

// Reads the map of `file`, whose first bytes (up to kSectorBytes;
// the first 12 are its identifier, the rest give the disc's regions and
// provider's identifier) are `leadingBytes`, through `readMap`, or the
// reader's own when it is empty. A file that is not a video manager is
// refused before any map is read.
std::optional<DiscResult> readVideoManagerFile(const VideoManagerFile& file, const std::string& leadingBytes,
                                               const MapReader& readMap, Failure& failure, Problems& problems);

// The reader's own MapReader: the file read where it lies, the reader's
// lines kept as problems of kind kReaderLine.
bool readMapInPlace(const VideoManagerFile& file, std::vector<TitleMapEntry>& rows, Failure& failure,
                    Problems& problems);

#endif
