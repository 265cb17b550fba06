// The format's sizes and maxima that several parts count by: the logical
// block that every sector position is in, and the most title sets and
// titles that a disc may have.
#ifndef TITLEMAP_COMMON_LIMITS_H
#define TITLEMAP_COMMON_LIMITS_H

#include <cstddef>
#include <cstdint>

// A DVD's logical block, the unit of every sector number in the format and
// in the disc's file systems. 64 bits wide, so that a sector number of 32
// bits times it is a position past 4 GiB on 32-bit systems too.
constexpr std::uint64_t kSectorBytes = 2048;

// The rows that a title map holds at most, titlemap.h's TITLEMAP_MAX_TITLES:
// titles beyond them are not listed.
constexpr std::size_t kMostMapRows = 512;

// Title sets are numbered 1-99, and so are the titles of a disc's title table.
constexpr int kMostTitleSets = 99;
constexpr int kMostTitles = 99;

#endif
