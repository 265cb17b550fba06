// The title map of a disc image or an unmounted disc: VIDEO_TS.IFO is found
// in the image's file system, copied into a private file, and read from
// there through the library, as a file on its own would be; VIDEO_TS.BUP
// when VIDEO_TS.IFO gives no map, by the same rule as in a folder. The
// image is only ever read.
#ifndef TITLEMAP_DVDTITLES_IMAGE_COPY_H
#define TITLEMAP_DVDTITLES_IMAGE_COPY_H

#include <cstdint>
#include <optional>
#include <string>

#include "information_file.h"

// No real information file comes near this (they are tens to hundreds of
// KiB); a longer one is refused, so that a hostile image cannot make
// dvdtitles copy gigabytes.
constexpr std::uint64_t kLargestInformationFile = std::uint64_t{16} << 20;

enum class ImageKind { kImage, kNotAnImage };

// Reads the map of the image at `path` (a UTF-8 name), shown as `shown`.
// `kind` tells whether a file system was found at all: when it is
// kNotAnImage nothing else is said, and the caller decides what the file is.
// With `details`, what each title is too, from the image's title set files.
std::optional<DiscResult> readImage(StartFunction start, const std::string& path, const std::string& shown,
                                    ImageKind& kind, Failure& failure, bool details = false);

#endif
