// The IFO reader: attaches to an open DVD-Video information file, tells the
// video manager from a title set and loads the tables its header points to.
#ifndef TITLEMAP_READER_IFO_H
#define TITLEMAP_READER_IFO_H

#include <cstddef>
#include <cstdint>

#include "identifiers.h"

// --- File layout -----------------------------------------------------------

constexpr int kLogicalBlockSize = 2048;

// Slot 0 holds the management header block, slots 1 to 8 the tables.
constexpr int kTableSlots = 9;
constexpr int kHeaderSlot = 0;


// Header words of the management header block, by byte offset.
constexpr int kMenuVobsSectorWord = 0xC0;
constexpr int kTitleSectorWord = 0xC4;

// Which header word feeds which slot, for each kind of file.
struct IfoSlotSource {
    int slot;
    int headerWord;
};
constexpr IfoSlotSource kTitleSetSlots[] = {
    {1, 0xC8},  // part-of-title search pointer table
    {2, 0xCC},  // title program chain information table
    {3, 0xD0},  // menu program chain information unit table
    {4, 0xD4},  // time map table
    {5, 0xD8},  // menu cell address table
    {6, 0xDC},  // menu video object unit address map
    {7, 0xE0},  // title cell address table
    {8, 0xE4},  // title video object unit address map
};
constexpr IfoSlotSource kVideoManagerSlots[] = {
    {1, 0xC4},  // title search pointer table
    {3, 0xC8},  // menu program chain information unit table
    {4, 0xD0},  // title set attribute table
    {7, 0xE0},  // reserved in published discs; loaded when not 0
    {8, 0xE4},  // reserved in published discs; loaded when not 0
};

// The video object unit address maps (slots 6 and 8 of a title set) begin
// with their length; every other table keeps it after a 16-bit count.
constexpr int lengthFieldOffset(int slot) { return (slot == 6 || slot == 8) ? 0 : 4; }

// The title search pointer table, slot 1 of a video manager.
constexpr int kTitleTableSlot = 1;
constexpr int kTitleCountOffset = 0;
constexpr int kTitleEntriesOffset = 8;
constexpr int kTitleEntrySize = 12;
constexpr int kTitleSetNumberByte = 6;
constexpr int kTitleNumberByte = 7;
constexpr int kTitleSetSectorByte = 8;  // the title set's first sector, counted from the disc's start

// --- The handle ------------------------------------------------------------

struct IfoHandle {
    uint32_t menuVobsSector;
    uint32_t titleSector;
    uint8_t* tables[kTableSlots];  // null is an empty slot
    int fd;                        // borrowed, never closed here
    int64_t basePos;               // byte position of the IFO's first block
};

// --- Operations --------------------------------------------------------------

// The four bytes at `bytes` as a big-endian unsigned number.
uint32_t getBE32(const uint8_t* bytes);

// Seeks `fd` to the absolute byte position `pos` and reads up to `count`
// bytes into `buffer`. Returns the bytes read (0 at end of file) or -1.
int ifoReadLB(int fd, int64_t pos, int count, void* buffer);

// Loads the table at `sector` (logical blocks from basePos) into the empty
// slot `slot`. Returns 0 when the slot holds the table, -1 otherwise: a
// table is loaded only when every byte that its length counts was read.
int ifoLoadTable(IfoHandle* handle, uint32_t sector, int slot);

// Reads the header block at `basePos` of `fd` and every table this kind of
// file points to. Returns null only when the handle, its header block or the
// header read fails; a file of neither kind attaches with no tables.
IfoHandle* ifoAttach(int fd, int64_t basePos);

// 0 when the handle's header identifies the video manager, -1 otherwise.
int ifoCheckVMG(const IfoHandle* handle);

// Frees the header block, every table and the handle; the descriptor stays
// open. Always 0.
int ifoRelease(IfoHandle* handle);

// The size in bytes of the buffer that holds a loaded table in `slot`,
// derived from the table's length field as the load sized it.
uint32_t ifoTableBufferSize(const uint8_t* table, int slot);

#endif
