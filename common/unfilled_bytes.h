// Bytes that a read fills as soon as they are had. Growing leaves the
// bytes it adds as the allocator gave them, where a std::vector would zero
// them first (work thrown away at once by the read) and would make and
// destroy them one by one. Whoever grows one reads into it and keeps no byte
// past what the read delivered; a value asked for (a count and a value) is
// given.
#ifndef TITLEMAP_COMMON_UNFILLED_BYTES_H
#define TITLEMAP_COMMON_UNFILLED_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

class UnfilledBytes {
public:
    UnfilledBytes() = default;
    explicit UnfilledBytes(std::size_t size) { resize(size); }
    UnfilledBytes(std::size_t size, std::uint8_t value) { assign(size, value); }
    UnfilledBytes(const UnfilledBytes& other) { *this = other; }
    UnfilledBytes(UnfilledBytes&& other) noexcept { *this = std::move(other); }
    UnfilledBytes& operator=(const UnfilledBytes& other) {
        if (this == &other) return *this;
        size_ = 0;
        resize(other.size_);
        if (size_ > 0) std::memcpy(bytes_.get(), other.bytes_.get(), size_);
        return *this;
    }
    UnfilledBytes& operator=(UnfilledBytes&& other) noexcept {
        bytes_ = std::move(other.bytes_);
        size_ = std::exchange(other.size_, 0);
        room_ = std::exchange(other.room_, 0);
        return *this;
    }

    // The bytes held stay; those added are left unset. Memory that runs out
    // throws std::bad_alloc and leaves the bytes as they were.
    void resize(std::size_t size) {
        if (size > room_) {
            std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[size]);
            if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
            bytes_ = std::move(grown);
            room_ = size;
        }
        size_ = size;
    }
    void assign(std::size_t size, std::uint8_t value) {
        resize(size);
        if (size > 0) std::memset(bytes_.get(), value, size);
    }
    void clear() { size_ = 0; }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::uint8_t* begin() { return bytes_.get(); }
    const std::uint8_t* begin() const { return bytes_.get(); }
    std::uint8_t* end() { return bytes_.get() + size_; }
    const std::uint8_t* end() const { return bytes_.get() + size_; }
    std::uint8_t& operator[](std::size_t at) { return bytes_[at]; }
    const std::uint8_t& operator[](std::size_t at) const { return bytes_[at]; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
    std::size_t room_ = 0;  // what bytes_ holds
};

#endif
