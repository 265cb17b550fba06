// The title map of a disc image or an unmounted disc: VIDEO_TS.IFO is found
// in the image's file system and read where it lies; VIDEO_TS.BUP when
// VIDEO_TS.IFO gives no map, by the same rule as in a folder. The image is
// only ever read.
#ifndef TITLEMAP_DISC_IMAGE_H
#define TITLEMAP_DISC_IMAGE_H

#include <cstdint>
#include <optional>
#include <string>

#include "disc/read.h"
#include "disc/result.h"
#include "disc/source.h"

// No real information file comes near this (they are tens to hundreds of
// KiB); a longer one is refused, so that a hostile image cannot make a map
// reader that copies the file copy gigabytes.
constexpr std::uint64_t kLargestInformationFile = std::uint64_t{16} << 20;

enum class ImageKind { kImage, kNotAnImage };

// Reads the map of the image at `path` (a UTF-8 name), shown as `shown`.
// `kind` tells whether a file system was found at all: when it is
// kNotAnImage nothing else is said, and the caller decides what the file is.
// With options.details, what each title is too, from the image's title set files.
std::optional<DiscResult> readImage(const std::string& path, const std::string& shown, ImageKind& kind,
                                    const ReadOptions& options, Failure& failure, Problems& problems);

// The same for an image whose bytes come from `source`, already open.
std::optional<DiscResult> readImage(ByteSource& source, const std::string& shown, ImageKind& kind,
                                    const ReadOptions& options, Failure& failure, Problems& problems);

#endif
