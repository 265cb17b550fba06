// Writes the builder's IFO images that sit on the reader's limits, for both
// fuzz targets: as they are for fuzz_start, and one to three blocks into an
// image for fuzz_reader, whose first byte says where.
//
//   make_seeds START_DIR READER_DIR [FILE...]
//
// Each FILE, such as a real disc's information file, is added as it is.
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ifo_builder.h"

namespace {

using Rows = std::vector<std::pair<int, int>>;

// Makes count pairs whose first number cycles through 1 to 99 and second through 1 to 255. Both
// stay within a byte and are never 0. Row index 99 gives (1, 100), and a pair first recurs after
// 8415 rows, so rows swapped or skipped by a reader show up.
Rows rows(int count) {
    Rows all;
    for (int i = 0; i < count; ++i) all.emplace_back(1 + i % 99, 1 + i % 255);
    return all;
}

IfoImage withTitles(const Bytes& table) {
    IfoImage image = IfoImage::videoManager();
    image.table(0xC4, 1, table);
    return image;
}

// Overwrites bytes 4 to 7 of a finished table and does not resize it, so the length field can
// claim more or less than the rows take up.
Bytes titleTableWithLength(int entries, uint32_t length) {
    Bytes table = titleTable(rows(entries));
    putBE32(table, 4, length);
    return table;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    // Binary mode keeps Windows from expanding each 0x0A byte to two. An existing file of the same
    // name is replaced.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The name becomes the file name in both output folders, so it must be unique. The image is built
// only when the function is called.
struct Seed {
    const char* name;
    std::function<IfoImage()> image;
};

// Order matters: a seed's position decides how many blocks precede it in the reader's copy, so
// inserting one in the middle shifts those after it.
const std::vector<Seed>& seeds() {
    static const std::vector<Seed> all = {
        {"five-titles", [] { return withTitles(titleTable(rows(5))); }},
        {"no-titles", [] { return withTitles(titleTable({})); }},
        {"512-titles", [] { return withTitles(titleTable(rows(512))); }},
        {"513-titles", [] { return withTitles(titleTable(rows(513))); }},
        {"count-65535-one-block", [] { return withTitles(titleTable(rows(3), 65535)); }},
        {"count-65535-long-table", [] { return withTitles(titleTable(rows(300), 65535)); }},
        {"title-length-2048", [] { return withTitles(titleTableWithLength(170, 2048)); }},
        {"title-length-2049-file-short", [] { return withTitles(titleTableWithLength(170, 2049)); }},
        {"title-length-7fffffff", [] { return withTitles(titleTableWithLength(3, 0x7FFFFFFF)); }},
        {"title-length-80000000", [] { return withTitles(titleTableWithLength(3, 0x80000000)); }},
        {"title-length-ffffffff", [] { return withTitles(titleTableWithLength(3, 0xFFFFFFFF)); }},
        {"title-sector-beyond-file", [] { return IfoImage::videoManager().headerWord(0xC4, 0x7FFFFFFF); }},
        {"title-sector-ffffffff", [] { return IfoImage::videoManager().headerWord(0xC4, 0xFFFFFFFF); }},
        {"title-sector-0", [] { return IfoImage::videoManager(); }},
        {"header-12-bytes", [] { return IfoImage::videoManager().headerLength(12); }},
        {"header-11-bytes", [] { return IfoImage::videoManager().headerLength(11); }},
        {"header-2047-bytes", [] { return IfoImage::videoManager().headerLength(2047); }},
        {"every-vmg-table-long",
         [] {
             IfoImage image = withTitles(titleTable(rows(200)));
             image.table(0xC8, 3, tableWithLength(3000, 4, 2 * kSectorBytes));
             image.table(0xD0, 5, tableWithLength(2500, 4, 2 * kSectorBytes));
             image.table(0xE0, 7, tableWithLength(4000, 4, 2 * kSectorBytes));
             // A length of 5000 needs three 2048-byte blocks, since two hold only 4096. This table
             // goes last, at sector 9, after the two-block tables at 3, 5 and 7, so none overlap.
             Bytes admap = tableWithLength(0, 4, 3 * kSectorBytes);
             putBE32(admap, 0, 5000);  // this table's length field comes first
             image.table(0xE4, 9, admap);
             return image;
         }},
        {"every-vts-table-long",
         [] {
             IfoImage image = IfoImage::titleSet();
             // Visits eight header words, 0xC8 to 0xE4, and gives them sectors 1, 3, 5 and so on
             // up to 15, two blocks apart to match the table size.
             for (int word = 0xC8, sector = 1; word <= 0xE4; word += 4, sector += 2) {
                 Bytes table = tableWithLength(2500, 4, 2 * kSectorBytes);
                 // The length now stands at offset 0 as well as 4, so one loop serves tables that
                 // keep it in either place.
                 putBE32(table, 0, 2500);
                 image.table(word, static_cast<uint32_t>(sector), table);
             }
             return image;
         }},
        {"vts-tables-all-at-sector-1",
         [] {
             IfoImage image = IfoImage::titleSet();
             for (int word = 0xC8; word <= 0xE4; word += 4) image.headerWord(word, 1);
             image.bytesAt(kSectorBytes, tableWithLength(0x00100000));  // each slot's second read is short
             return image;
         }},
        {"neither-kind", [] { return IfoImage("DVDVIDEO-XYZ").headerWord(0xC4, 1); }},
    };
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_seeds START_DIR READER_DIR [FILE...]\n");
        return 2;
    }
    // Both folders must already exist, because opening an output file does not create them.
    const std::string startDir = argv[1], readerDir = argv[2];
    int written = 0;
    const auto add = [&](const std::string& name, const Bytes& bytes) {
        writeFile(startDir + "/" + name, bytes);
        // The information file 1 to 3 blocks into an image; byte 0 says how far.
        const std::size_t lead = 1 + static_cast<std::size_t>(written++ % 3);
        // The third input has lead 3: three blocks of filler, with byte 0 set to 2, then the file
        // itself. The fourth starts again at lead 1.
        Bytes shifted(lead * kSectorBytes, 0xEE);
        shifted[0] = static_cast<uint8_t>(lead - 1);
        shifted.insert(shifted.end(), bytes.begin(), bytes.end());
        writeFile(readerDir + "/" + name, shifted);
    };
    for (const Seed& seed : seeds()) {
        // The named object keeps the temporary file's owner alive until its bytes have been read
        // back.
        const TempFile file = seed.image().write();
        add(seed.name, readFileBytes(file.path()));
    }
    for (int i = 3; i < argc; ++i) {
        std::string name = argv[i];
        // Flattens the path into one file name, so "a/VIDEO_TS.IFO" and "b/VIDEO_TS.IFO" stay
        // apart as "a_VIDEO_TS.IFO" and "b_VIDEO_TS.IFO".
        for (char& c : name) {
            if (c == '/' || c == '\\' || c == ':') c = '_';
        }
        // Reads from the unaltered argument, as the flattened name serves only for output.
        add(name, readFileBytes(argv[i]));
    }
    return 0;
}
