// Fuzzes the reader inside a disc image: the input is the image, and the
// information file starts one to three blocks into it, as the input's first
// byte says. Every table that loads is read to the end of the size its
// length field gave it, so that a buffer shorter than that is caught.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_io.h"
#include "reader/ifo.h"
#include "common/platform_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string image = fuzzFilePath("image.bin");
    writeFuzzFile(image, data, size);
    const int fd = platformOpenForReading(image.c_str());
    if (fd < 0) std::abort();

    const int64_t basePos = static_cast<int64_t>(kSectorBytes) * (1 + (size > 0 ? data[0] % 3 : 0));
    IfoHandle* handle = ifoAttach(fd, basePos);
    if (handle != nullptr) {
        if (handle->fd != fd || handle->basePos != basePos || handle->tables[kHeaderSlot] == nullptr) std::abort();
        volatile uint8_t sink = 0;
        for (int slot = 0; slot < kTableSlots; ++slot) {
            const uint8_t* table = handle->tables[slot];
            if (table == nullptr) continue;
            const uint32_t length = slot == kHeaderSlot ? uint32_t{kSectorBytes} : ifoTableBufferSize(table, slot);
            for (uint32_t i = 0; i < length; i += 64) sink = static_cast<uint8_t>(sink ^ table[i]);
            sink = static_cast<uint8_t>(sink ^ table[length - 1]);
        }
        (void)ifoCheckVMG(handle);
        ifoRelease(handle);
    }
    platformClose(fd);
    return 0;
}
