// MD5 (RFC 1321), for the disc's identity: the digest that media tools key
// a disc on. Not for anything that needs a secure hash.
#ifndef TITLEMAP_DISC_MD5_H
#define TITLEMAP_DISC_MD5_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Md5 {
public:
    Md5();
    void add(const void* bytes, std::size_t count);
    // The digest of everything added, as 32 lower-case hexadecimal digits.
    // Adds the padding: nothing may be added afterwards.
    std::string hex();

private:
    void block(const std::uint8_t* bytes);
    std::array<std::uint32_t, 4> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t held_ = 0;
    std::uint64_t length_ = 0;  // in bytes
};

#endif
