/*
 * Computes an MD5 digest of bytes that arrive in pieces of any size. The constructor sets four
 * chaining words, add() cuts the input into 64-byte blocks, and block() folds each one into those
 * words. Bytes that do not fill a block wait in pending_, with held_ counting them, until a later
 * add() completes it. hex() pads the message through the same add() and prints the words, so it
 * ends the computation: call it once, after the last add().
 */
#include "disc/md5.h"

#include <algorithm>
#include <cstring>

namespace {

// The per-round shift amounts and the constants floor(abs(sin(i + 1)) x 2^32).
constexpr int kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                             5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                             4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                             6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr std::uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// `by` must be 1 to 31, since a shift by 0 would also shift right by 32, which is undefined;
// kShifts stays within 4 to 23.
std::uint32_t rotateLeft(std::uint32_t value, int by) { return value << by | value >> (32 - by); }

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

// Each round's mixing function, written out so that the step's round is
// known where it is compiled rather than tested 64 times a block.
#define TITLEMAP_MD5_STEP(mix, i, g)                                            \
    do {                                                                        \
        const std::uint32_t f = (mix);                                          \
        const std::uint32_t next = d;                                           \
        d = c;                                                                  \
        c = b;                                                                  \
        b = b + rotateLeft(a + f + kSines[i] + words[g], kShifts[i]);           \
        a = next;                                                               \
    } while (false)

// Reads exactly 64 bytes, which need no alignment because they are copied or assembled bytewise
// into words.
void Md5::block(const std::uint8_t* bytes) {
    std::uint32_t words[16];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The message's words are little-endian, as this machine's are: one copy.
    std::memcpy(words, bytes, sizeof words);
#else
    for (int i = 0; i < 16; ++i) {
        words[i] = std::uint32_t{bytes[4 * i]} | std::uint32_t{bytes[4 * i + 1]} << 8 |
                   std::uint32_t{bytes[4 * i + 2]} << 16 | std::uint32_t{bytes[4 * i + 3]} << 24;
    }
#endif
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 16; ++i) TITLEMAP_MD5_STEP((b & c) | (~b & d), i, i);
    // Later rounds take the words in another order: here i = 16, 17, 18 read words 1, 6, 11.
    for (int i = 16; i < 32; ++i) TITLEMAP_MD5_STEP((d & b) | (~d & c), i, (5 * i + 1) % 16);
    for (int i = 32; i < 48; ++i) TITLEMAP_MD5_STEP(b ^ c ^ d, i, (3 * i + 5) % 16);
    for (int i = 48; i < 64; ++i) TITLEMAP_MD5_STEP(c ^ (b | ~d), i, 7 * i % 16);
    // The result is added to the old state, not stored over it, so each block's outcome depends on
    // all blocks before it.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

#undef TITLEMAP_MD5_STEP

void Md5::add(const void* bytes, std::size_t count) {
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    length_ += count;
    while (count > 0) {
        // Whole blocks are hashed where they lie, not copied in first.
        if (held_ == 0 && count >= pending_.size()) {
            block(next);
            next += pending_.size();
            count -= pending_.size();
            continue;
        }
        // With 60 bytes held and 10 arriving, 4 complete the block, which is hashed, and the
        // loop's next pass holds the other 6.
        const std::size_t taken = std::min(count, pending_.size() - held_);
        std::memcpy(pending_.data() + held_, next, taken);
        held_ += taken;
        next += taken;
        count -= taken;
        if (held_ == pending_.size()) {
            block(pending_.data());
            held_ = 0;
        }
    }
}

std::string Md5::hex() {
    // Taken before the padding, because add() counts padding bytes in length_ too.
    const std::uint64_t bits = length_ * 8;
    const std::uint8_t one = 0x80, zero = 0;
    // The marker and zeros leave 8 bytes free for the length. A 3-byte message gets 0x80 and 52
    // zeros; with 60 bytes held, the marker and 3 zeros finish that block and 56 zeros start
    // another.
    add(&one, 1);
    while (held_ != 56) add(&zero, 1);
    std::uint8_t lengthBytes[8];
    for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    // These 8 bytes fill the block from 56 to 64, so add() hashes it and nothing stays pending
    // when the state is read.
    add(lengthBytes, sizeof lengthBytes);
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint32_t word : state_) {
        // Low byte first: a word 0x67452301 prints as "01234567".
        for (int i = 0; i < 4; ++i) {
            const unsigned byte = word >> (8 * i) & 0xFFu;
            text += kDigits[byte >> 4];
            text += kDigits[byte & 0xFu];
        }
    }
    return text;
}
