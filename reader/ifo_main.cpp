/*
 * Builds a handle from the header block of an information file and tears it down again. An attach
 * allocates the handle and the header, reads one block, takes two sector words from it, then lets
 * the identifier at the block's start choose the slot list whose tables are loaded. All that is
 * allocated hangs off the handle's slots, with the header in slot 0, so the release empties the
 * slots before it frees the handle itself.
 */
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "ifo.h"
#include "common/platform_io.h"

namespace {

// strncmp stops at a zero byte, which therefore counts as a difference.
bool hasIdentifier(const uint8_t* header, const char* identifier) {
    return std::strncmp(reinterpret_cast<const char*>(header), identifier, kIdentifierLength) == 0;
}

template <std::size_t N>
void loadTables(IfoHandle* handle, const IfoSlotSource (&sources)[N]) {
    const uint8_t* header = handle->tables[kHeaderSlot];
    // Each load reports its own failure; the others still take place.
    for (const IfoSlotSource& source : sources) {
        // A header word of 0 makes the load return at once, with no read and no diagnostic, and
        // leaves the slot null.
        ifoLoadTable(handle, getBE32(header + source.headerWord), source.slot);
    }
}

}  // namespace

IfoHandle* ifoAttachSource(const IfoSource& source, int64_t basePos, const IfoSink& sink) {
    // Zeroed memory makes every slot null, which lets ifoRelease free them all however few were
    // loaded.
    auto* handle = static_cast<IfoHandle*>(std::calloc(1, sizeof(IfoHandle)));
    if (handle == nullptr) {
        ifoReportFormatted(sink, sourceBaseName(__FILE__), __LINE__, "memory squeeze (ifo)");
        return nullptr;
    }
    auto* header = static_cast<uint8_t*>(std::calloc(1, kSectorBytes));
    if (header == nullptr) {
        ifoReportFormatted(sink, sourceBaseName(__FILE__), __LINE__, "memory squeeze (data)");
        std::free(handle);
        return nullptr;
    }
    handle->tables[kHeaderSlot] = header;
    handle->fd = -1;
    handle->basePos = basePos;
    handle->source = source;
    handle->sink = sink;
    // A short header, even an empty file, attaches: its unread bytes stay zero.
    if (ifoReadAt(source, sink, basePos, static_cast<int>(kSectorBytes), header) < 0) {
        ifoReportFormatted(sink, sourceBaseName(__FILE__), __LINE__, "something went wrong when reading file.");
        std::free(header);
        std::free(handle);
        return nullptr;
    }

    handle->menuVobsSector = getBE32(header + kMenuVobsSectorWord);
    handle->titleSector = getBE32(header + kTitleSectorWord);

    if (hasIdentifier(header, kVtsIdentifier)) {
        loadTables(handle, kTitleSetSlots);
    } else if (ifoCheckVMG(handle) == 0) {
        loadTables(handle, kVideoManagerSlots);
    }
    return handle;
}

IfoHandle* ifoAttach(int fd, int64_t basePos) {
    IfoHandle* handle = ifoAttachSource(ifoDescriptorSource(fd), basePos, ifoStandardErrorSink());
    // The attach through a source sets -1, so the descriptor can only be put in afterwards.
    if (handle != nullptr) handle->fd = fd;
    return handle;
}

int ifoCheckVMG(const IfoHandle* handle) {
    return hasIdentifier(handle->tables[kHeaderSlot], kVmgIdentifier) ? 0 : -1;
}

int ifoRelease(IfoHandle* handle) {
    for (uint8_t* table : handle->tables) std::free(table);
    std::free(handle);
    return 0;
}
