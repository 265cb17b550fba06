#include "disc/source.h"

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// One read asks for at most this much, as a file's read does.
constexpr std::size_t kLargestRead = std::size_t{1} << 30;

}  // namespace

std::string errorWords(int number) { return std::strerror(number); }

std::int64_t CallerSource::readAt(std::uint64_t position, void* buffer, std::size_t count) {
    if (length_) {
        if (position >= *length_) return 0;
        if (count > *length_ - position) count = static_cast<std::size_t>(*length_ - position);
    }
    if (count > kLargestRead) count = kLargestRead;
    if (count == 0) return 0;
    std::size_t delivered = 0;
    ++reads_;
    const int code = read_(position, buffer, count, delivered);
    if (code != 0) {
        errorNumber_ = code;
        error_ = errorWords(code);
        return -1;
    }
    // A host that claims more than it was asked for has broken its word:
    // what the buffer holds cannot be trusted.
    if (delivered > count) {
        errorNumber_ = EIO;
        error_ = "the read delivered " + std::to_string(delivered) + " bytes where " + std::to_string(count) +
                 " were asked for";
        return -1;
    }
    return static_cast<std::int64_t>(delivered);
}
