#include <cstdio>
#include <cstdlib>

#include "ifo.h"
#include "common/platform_io.h"

uint32_t getBE32(const uint8_t* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

int ifoReadAt(const IfoSource& source, const IfoSink& sink, int64_t pos, int count, void* buffer) {
    const int read = source.readAt(source.context, pos, count, buffer);
    if (read == kIfoPositionFailed) ifoReportFormatted(sink, sourceBaseName(__FILE__), __LINE__, "error in lseek");
    // A source that claims more than it was asked for has broken its word.
    return read < 0 || read > count ? -1 : read;
}

int ifoReadLB(int fd, int64_t pos, int count, void* buffer) {
    return ifoReadAt(ifoDescriptorSource(fd), ifoStandardErrorSink(), pos, count, buffer);
}

uint32_t ifoTableBufferSize(const uint8_t* table, int slot) {
    // A length with its top bit set is negative as a signed number and so
    // never grows the buffer past its first block.
    const int32_t length = static_cast<int32_t>(getBE32(table + lengthFieldOffset(slot)));
    return length > static_cast<int32_t>(kSectorBytes) ? static_cast<uint32_t>(length) : uint32_t{kSectorBytes};
}

namespace {

constexpr int kLengthFieldSize = 4;

// The bytes of a table's first block that must have arrived for it to be
// whole: its length field, and for a one-block table every byte that its
// length counts. A length with its top bit set leaves the table as its one
// block, which must then arrive whole; a longer table is read whole again.
int firstReadNeeds(const uint8_t* block, int slot) {
    const int fieldEnd = lengthFieldOffset(slot) + kLengthFieldSize;
    const int32_t length = static_cast<int32_t>(getBE32(block + lengthFieldOffset(slot)));
    if (length < 0) return static_cast<int>(kSectorBytes);
    if (length > static_cast<int32_t>(kSectorBytes) || length < fieldEnd) return fieldEnd;
    return length;
}

}  // namespace

int ifoLoadTable(IfoHandle* handle, uint32_t sector, int slot) {
    if (sector == 0) return -1;  // the file has no such table

    // Cleared, so that a length field cut short decodes to a defined value
    // and the bytes past a table that ends the file read as zero.
    // Optimisers turn malloc and memset into calloc anyway; saying so keeps
    // every build making the same calls.
    auto* block = static_cast<uint8_t*>(std::calloc(1, kSectorBytes));
    if (block == nullptr) {
        ifoReportLabelled(handle->sink, "malloc");
        return -1;
    }

    const int64_t position = handle->basePos + static_cast<int64_t>(sector * kSectorBytes);
    // A table cut short by the end of the file or a short read would read
    // as zeros where its bytes are missing: it is not loaded at all.
    const int delivered = ifoReadAt(handle->source, handle->sink, position, static_cast<int>(kSectorBytes), block);
    if (delivered < firstReadNeeds(block, slot)) {
        ifoReportLabelled(handle->sink, "ifoReadLB");
        std::free(block);
        return -1;
    }

    const uint32_t size = ifoTableBufferSize(block, slot);
    if (size > kSectorBytes) {
        auto* whole = static_cast<uint8_t*>(std::realloc(block, size));
        if (whole == nullptr) {
            ifoReportLabelled(handle->sink, "realloc");
            std::free(block);
            return -1;
        }
        block = whole;
        // A table the file cannot deliver whole is not loaded at all.
        const int wholeRead = ifoReadAt(handle->source, handle->sink, position, static_cast<int>(size), block);
        if (wholeRead != static_cast<int>(size)) {
            ifoReportLabelled(handle->sink, "ifoReadLB");
            std::free(block);
            return -1;
        }
    }

    handle->tables[slot] = block;
    return 0;
}
