// Small helpers that the disc image reader, the disc core and the image builders
// share: little- and big-endian fields, the CRC and checksum of a UDF
// descriptor tag, and the ASCII case fold that file names are matched with.
// Header-only and free of platform code.
#ifndef TITLEMAP_COMMON_BYTES_H
#define TITLEMAP_COMMON_BYTES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bytes {

// ---- Reading fields ----

inline std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t le32(const unsigned char* p) { return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16; }
inline std::uint64_t le64(const unsigned char* p) { return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32; }
inline std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline std::uint32_t be32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// ---- Writing fields ----

inline void putLe16(unsigned char* p, std::uint16_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}
inline void putLe32(unsigned char* p, std::uint32_t value) {
    putLe16(p, static_cast<std::uint16_t>(value));
    putLe16(p + 2, static_cast<std::uint16_t>(value >> 16));
}
inline void putLe64(unsigned char* p, std::uint64_t value) {
    putLe32(p, static_cast<std::uint32_t>(value));
    putLe32(p + 4, static_cast<std::uint32_t>(value >> 32));
}
inline void putBe16(unsigned char* p, std::uint16_t value) {
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value);
}
inline void putBe32(unsigned char* p, std::uint32_t value) {
    putBe16(p, static_cast<std::uint16_t>(value >> 16));
    putBe16(p + 2, static_cast<std::uint16_t>(value));
}

// ---- UDF descriptor tags ----

// CRC-CCITT as UDF computes it over a descriptor: polynomial 0x1021, initial
// value 0, most significant bit first, no final inversion.
constexpr std::array<std::uint16_t, 256> makeCrcCcittTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}
inline constexpr std::array<std::uint16_t, 256> kCrcCcittTable = makeCrcCcittTable();

inline std::uint16_t crcCcitt(const unsigned char* data, std::size_t size) {
    unsigned crc = 0;
    const auto step = [&crc](unsigned char byte) { crc = (crc << 8 ^ kCrcCcittTable[(crc >> 8 ^ byte) & 0xFF]) & 0xFFFF; };
    // Eight bytes a turn: a descriptor's CRC covers up to a sector, and each
    // turn's test of the end costs more than its step.
    std::size_t i = 0;
    for (; size - i >= 8; i += 8) {
        step(data[i]), step(data[i + 1]), step(data[i + 2]), step(data[i + 3]);
        step(data[i + 4]), step(data[i + 5]), step(data[i + 6]), step(data[i + 7]);
    }
    for (; i < size; ++i) step(data[i]);
    return static_cast<std::uint16_t>(crc);
}

// Where the fields of a 16-byte descriptor tag lie.
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kTagIdentifierOffset = 0;
constexpr std::size_t kTagChecksumOffset = 4;
constexpr std::size_t kTagCrcOffset = 8;
constexpr std::size_t kTagCrcLengthOffset = 10;  // the CRC covers this many bytes after the tag
constexpr std::size_t kTagLocationOffset = 12;

// The checksum byte of a descriptor tag: the sum of its other bytes.
inline std::uint8_t tagChecksum(const unsigned char* tag) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < kTagSize; ++i) sum += tag[i];
    return static_cast<std::uint8_t>((sum - tag[kTagChecksumOffset]) & 0xFF);
}

// ---- ASCII case ----

// Only 'a' to 'z' fold; every other byte, UTF-8 included, stays as it is.
inline char asciiUpper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

inline std::string asciiUpper(std::string text) {
    for (char& ch : text) ch = asciiUpper(ch);
    return text;
}

inline bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    }
    return true;
}

}  // namespace bytes

#endif
