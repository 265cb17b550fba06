// The bytes of a file or a disc image, read at positions: one image read
// the same way whether its bytes come from a PATH's file or device
// (ImageOrDevice, disc/system.h) or from a host's read callback
// (CallerSource, for dvdt_open_reader).
#ifndef TITLEMAP_DISC_SOURCE_H
#define TITLEMAP_DISC_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `count` bytes at `position`: the bytes that arrived, fewer only
    // where the bytes end, 0 there; -1 when the read failed, and then
    // error() and errorNumber() say why.
    virtual std::int64_t readAt(std::uint64_t position, void* buffer, std::size_t count) = 0;
    // The size in bytes; nullopt where it is not known, as a device's is its medium's.
    virtual const std::optional<std::uint64_t>& size() const = 0;
    // Why the last read failed: in the C runtime's words, and its errno-style code.
    virtual const std::string& error() const = 0;
    virtual int errorNumber() const = 0;
};

// A host's read: up to `count` bytes at `position` into `buffer`; 0 with
// `delivered` set, or an errno-style code for a read that failed.
using ReadCallback =
    std::function<int(std::uint64_t position, void* buffer, std::size_t count, std::size_t& delivered)>;

// A host's bytes, through its read callback. When the length is known, no
// read reaches past it: a read there delivers 0, and one across it is asked
// only up to it, as a file's read ends there.
class CallerSource final : public ByteSource {
public:
    CallerSource(ReadCallback read, std::optional<std::uint64_t> length)
        : read_(std::move(read)), length_(length) {}

    std::int64_t readAt(std::uint64_t position, void* buffer, std::size_t count) override;
    const std::optional<std::uint64_t>& size() const override { return length_; }
    const std::string& error() const override { return error_; }
    int errorNumber() const override { return errorNumber_; }
    // The reads asked of the host so far.
    std::uint64_t reads() const { return reads_; }

private:
    ReadCallback read_;
    std::optional<std::uint64_t> length_;
    std::string error_;
    int errorNumber_ = 0;
    std::uint64_t reads_ = 0;
};

// The C runtime's words for an errno-style code, as a failed read of a file says it.
std::string errorWords(int number);

#endif
