// The identifiers that open a DVD-Video information file: the video
// manager's and a title set's, twelve bytes each, without a terminating zero
// in the file. Shared by the reader, the title set reader and dvdtitles.
#ifndef TITLEMAP_COMMON_IDENTIFIERS_H
#define TITLEMAP_COMMON_IDENTIFIERS_H

#include <cstddef>

constexpr std::size_t kIdentifierLength = 12;
constexpr char kVmgIdentifier[] = "DVDVIDEO-VMG";
constexpr char kVtsIdentifier[] = "DVDVIDEO-VTS";
static_assert(sizeof kVmgIdentifier == kIdentifierLength + 1 && sizeof kVtsIdentifier == kIdentifierLength + 1,
              "an identifier is twelve bytes");

#endif
