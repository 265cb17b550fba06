#include "titlemap.h"

#include <cstddef>

#include "../reader/ifo.h"
#include "../reader/platform_io.h"

#ifdef _WIN32
#include <windows.h>
#endif

// Hosts of every compiler and bitness read the rows as two 32-bit integers.
static_assert(sizeof(TitleMapEntry) == 8 && offsetof(TitleMapEntry, vtsTitleNumber) == 4,
              "a title map row is two 32-bit integers");

namespace {

constexpr int kTitleMapRows = TITLEMAP_MAX_TITLES;

// Zero-filled at load; they persist between calls, and only a call that
// reads a video manager's title table writes them.
TitleMapEntry titleMap[kTitleMapRows];
int32_t titleCount;

// The number of title entries whose bytes 6 and 7 lie inside the buffer.
uint32_t rowsInTable(const uint8_t* table) {
    const uint32_t size = ifoTableBufferSize(table, kTitleTableSlot);
    const uint32_t needed = kTitleEntriesOffset + kTitleNumberByte + 1;  // bytes of row 0
    return size < needed ? 0 : (size - needed) / kTitleEntrySize + 1;
}

void readTitleTable(const uint8_t* table) {
    uint32_t count = (static_cast<uint32_t>(table[kTitleCountOffset]) << 8) | table[kTitleCountOffset + 1];
    // A hostile count may claim more titles than the table or the map holds.
    const uint32_t inTable = rowsInTable(table);
    if (count > inTable) count = inTable;
    if (count > static_cast<uint32_t>(kTitleMapRows)) count = kTitleMapRows;

    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = table + kTitleEntriesOffset + kTitleEntrySize * i;
        titleMap[i].vtsNumber = entry[kTitleSetNumberByte];
        titleMap[i].vtsTitleNumber = entry[kTitleNumberByte];
    }
    titleCount = static_cast<int32_t>(count);
}

}  // namespace

extern "C" TITLEMAP_API int32_t TITLEMAP_CALL start(const char* path, TitleMapEntry** outMap) {
    // The Windows C runtime does not tolerate a null path.
    if (path == nullptr || outMap == nullptr) return 0;

    const int fd = platformOpenForReading(path);
    if (fd < 0) return 0;

    IfoHandle* handle = ifoAttach(fd, 0);
    if (handle == nullptr) {
        platformClose(fd);
        return 0;
    }

    if (ifoCheckVMG(handle) == 0) {
        const uint8_t* titleTable = handle->tables[kTitleTableSlot];
        if (titleTable == nullptr) {
            ifoRelease(handle);
            platformClose(fd);
            return 0;
        }
        readTitleTable(titleTable);
    }

    *outMap = titleMap;
    ifoRelease(handle);
    platformClose(fd);
    return titleCount;
}

#ifdef _WIN32
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
