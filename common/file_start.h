// The start of an information file, read ahead in as few reads as its
// tables need, and the file's later reads served from it. On a drive every
// read is a seek: a header block and the blocks after it that its tables
// take come in one read when they lie this near the file's start.
#ifndef TITLEMAP_COMMON_FILE_START_H
#define TITLEMAP_COMMON_FILE_START_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// How far into a file its start is read for its tables' sake: the tables
// of real discs follow the header within some KiB.
constexpr std::uint64_t kReadAheadWindow = 64 * 1024;

// `Bytes` is a contiguous container of bytes (std::string, std::vector).
// A read ahead that fails makes every later read of the bytes it was to
// hold fail too, as each of the reads it stands for would have failed; one
// that falls short is where the file ends.
template <class Bytes>
class FileStart {
public:
    static constexpr std::int64_t kFailed = -1;   // a failed read ahead was to hold it
    static constexpr std::int64_t kNotHeld = -2;  // it lies beyond what is held: read it apart

    // A read of `count` bytes at `position`, from what is held: the count
    // delivered (short, or 0, where the file ended), kFailed or kNotHeld.
    std::int64_t serve(std::uint64_t position, void* buffer, std::size_t count) const {
        const std::uint64_t held = bytes_.size();
        if (position <= held && (count <= held - position || endsInside_)) {
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, held - position));
            if (piece > 0) std::memcpy(buffer, bytes_.data() + position, piece);
            return static_cast<std::int64_t>(piece);
        }
        if (endsInside_) return 0;
        if (position < failedEnd_ && count > held - std::min(position, held)) return kFailed;
        return kNotHeld;
    }

    // Reads the bytes up to `end` (within the window) that are not held yet,
    // through `fill(position, buffer, count)`, which gives the count it
    // delivered or a negative count for a failure. Memory that runs out
    // throws std::bad_alloc from here.
    template <class Fill>
    void readTo(std::uint64_t end, Fill&& fill) {
        end = std::min(end, kReadAheadWindow);
        if (endsInside_ || failedEnd_ != 0 || end <= bytes_.size()) return;
        const std::size_t held = bytes_.size();
        const auto wanted = static_cast<std::size_t>(end - held);
        bytes_.resize(static_cast<std::size_t>(end));
        const std::int64_t delivered = fill(held, bytes_.data() + held, wanted);
        if (delivered < 0) {
            bytes_.resize(held);
            failedEnd_ = end;
            return;
        }
        bytes_.resize(held + static_cast<std::size_t>(delivered));
        endsInside_ = static_cast<std::size_t>(delivered) < wanted;
    }

    // What a caller read itself, such as the header block that told the file.
    void hold(const Bytes& bytes) { bytes_ = bytes; }

    const Bytes& bytes() const { return bytes_; }
    std::uint64_t held() const { return bytes_.size(); }
    bool endsInside() const { return endsInside_; }
    bool failed() const { return failedEnd_ != 0; }

private:
    Bytes bytes_;
    bool endsInside_ = false;      // the file ended inside what was asked for
    std::uint64_t failedEnd_ = 0;  // the end of what a failed read ahead was to hold
};

#endif
