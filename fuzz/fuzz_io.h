// What both fuzz targets need: the input as a file, and a way to notice a
// descriptor left open.
#ifndef TITLEMAP_FUZZ_FUZZ_IO_H
#define TITLEMAP_FUZZ_FUZZ_IO_H

#include <cstddef>
#include <cstdint>
#include <string>

// A path of this process's own in the temporary folder.
std::string fuzzFilePath(const char* name);

// Replaces the file at `path` with `size` bytes; aborts when it cannot.
void writeFuzzFile(const std::string& path, const uint8_t* data, std::size_t size);

// The lowest free descriptor number, found by opening `path`: it differs
// after a call that leaks a descriptor.
int lowestFreeDescriptor(const std::string& path);

#endif
