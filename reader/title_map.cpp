// The title map of a video manager, read into the caller's rows: the one
// reading of a title search pointer table, which start wraps.
#include "ifo.h"

namespace {

// The number of title entries whose bytes 6 and 7 lie inside the buffer.
uint32_t rowsInTable(const uint8_t* table) {
    const uint32_t size = ifoTableBufferSize(table, kTitleTableSlot);
    const uint32_t needed = kTitleEntriesOffset + kTitleNumberByte + 1;  // bytes of row 0
    return size < needed ? 0 : (size - needed) / kTitleEntrySize + 1;
}

std::size_t readTitleTable(const uint8_t* table, TitleMapEntry* rows, std::size_t capacity) {
    std::size_t count = (static_cast<uint32_t>(table[kTitleCountOffset]) << 8) | table[kTitleCountOffset + 1];
    // A hostile count may claim more titles than the table or the map holds.
    const std::size_t inTable = rowsInTable(table);
    if (count > inTable) count = inTable;
    if (count > kMaxTitleMapRows) count = kMaxTitleMapRows;
    if (count > capacity) count = capacity;

    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* entry = table + kTitleEntriesOffset + kTitleEntrySize * i;
        rows[i].vtsNumber = entry[kTitleSetNumberByte];
        rows[i].vtsTitleNumber = entry[kTitleNumberByte];
    }
    return count;
}

}  // namespace

IfoMapOutcome ifoReadTitleMap(const IfoSource& source, int64_t basePos, TitleMapEntry* rows, std::size_t capacity,
                              const IfoSink& sink, std::size_t* count) {
    *count = 0;
    IfoHandle* handle = ifoAttachSource(source, basePos, sink);
    if (handle == nullptr) return IfoMapOutcome::kNotAttached;

    IfoMapOutcome outcome = IfoMapOutcome::kOtherFile;
    if (ifoCheckVMG(handle) == 0) {
        const uint8_t* titleTable = handle->tables[kTitleTableSlot];
        if (titleTable == nullptr) {
            outcome = IfoMapOutcome::kNoTitleTable;
        } else {
            *count = readTitleTable(titleTable, rows, capacity);
            outcome = IfoMapOutcome::kTitleMap;
        }
    }
    ifoRelease(handle);
    return outcome;
}
