// Writes inputs for fuzz_image in its sparse format (see fuzz_image.cpp).
//
//   make_image_inputs limits DIR          the hand-made images on the reader's limits
//   make_image_inputs seed OUT IMAGE DISC  converts the image file IMAGE, made
//                                          from the folder DISC, into OUT
//
// A seed keeps the image's file-system sectors and drops the zeros and the
// file data, from the first block of one of DISC's files to the last: the
// reader never looks inside file data, and the fuzzer then works on the
// blocks that it does read.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kSector = 2048;

void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
void put64(Bytes& b, std::size_t at, std::uint64_t v) {
    put32(b, at, static_cast<std::uint32_t>(v));
    put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}
void putBE32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
// ISO 9660 numbers: little-endian, then the same big-endian.
void putBoth16(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v);
    b[at + 2] = static_cast<std::uint8_t>(v >> 8);
    b[at + 3] = static_cast<std::uint8_t>(v);
}
void putBoth32(Bytes& b, std::size_t at, std::uint32_t v) {
    put32(b, at, v);
    putBE32(b, at + 4, v);
}
void putText(Bytes& b, std::size_t at, const std::string& text) { std::memcpy(b.data() + at, text.data(), text.size()); }

std::uint16_t crcCcitt(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= std::uint32_t{data[i]} << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    return static_cast<std::uint16_t>(crc);
}

// A descriptor tag over `length` bytes of `b` from `at`.
void tag(Bytes& b, std::size_t at, std::uint32_t identifier, std::uint32_t location, std::size_t length) {
    put16(b, at, identifier);
    put16(b, at + 2, 2);
    put16(b, at + 6, 1);
    put16(b, at + 8, crcCcitt(b.data() + at + 16, length - 16));
    put16(b, at + 10, static_cast<std::uint32_t>(length - 16));
    put32(b, at + 12, location);
    unsigned sum = 0;
    for (std::size_t i = 0; i < 16; ++i) sum += i == 4 ? 0 : b[at + i];
    b[at + 4] = static_cast<std::uint8_t>(sum);
}

// Extent length types in an allocation descriptor's top two bits.
constexpr std::uint32_t kAllocated = 1u << 30, kNextExtent = 3u << 30;  // recorded is 0

struct ShortAd {
    std::uint32_t length;  // with its type
    std::uint32_t block;
};

struct Fid {
    std::string name;  // without its compression byte
    std::uint32_t icb;
    std::uint8_t characteristics = 0;
    std::uint8_t compression = 8;
};
constexpr std::uint8_t kDirectory = 2, kDeleted = 4, kParent = 8;

// A medium as fuzz_image reads it: a fault byte, a length, sparse sectors.
class Medium {
public:
    std::uint32_t sectors = 0;
    std::uint8_t fault = 0;

    Bytes& sector(std::uint64_t n) {
        Bytes& s = sectors_[n];
        s.resize(kSector);
        return s;
    }
    void drop(std::uint64_t n) { sectors_.erase(n); }

    Bytes encode() const {
        Bytes out(6);
        out[0] = fault;
        put32(out, 2, sectors);
        for (const auto& [number, bytes] : sectors_) {
            std::size_t used = bytes.size();
            while (used > 0 && bytes[used - 1] == 0) --used;
            if (used == 0) continue;
            const std::size_t at = out.size();
            out.resize(at + 6);
            put32(out, at, static_cast<std::uint32_t>(number));
            put16(out, at + 4, static_cast<std::uint32_t>(used));
            out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(used));
        }
        return out;
    }

private:
    std::map<std::uint64_t, Bytes> sectors_;
};

// How a file entry is written: long allocation descriptors in `partition`,
// an extended file entry (266).
struct EntryForm {
    bool longAds = false;
    bool extended = false;
    std::uint16_t partition = 0;
};

// UDF with or without ISO 9660, laid out as genisoimage lays out a DVD:
// descriptors from sector 16, the sequences at 32 and 48, the anchor at 256,
// the partition from 257 with the file set, the root and VIDEO_TS.
class Disc {
public:
    Medium medium;
    std::uint32_t partitionStart = 257;
    std::uint32_t partitionLength = 64;
    std::uint32_t rootBlock = 2, videoTsBlock = 4, ifoBlock = 6, bupBlock = 7;  // file entries
    std::uint32_t rootDataBlock = 3, videoTsDataBlock = 5;
    std::uint32_t ifoDataBlock = 20, bupDataBlock = 24;  // 8192 bytes each
    std::uint32_t fileLength = 8192;
    const char* nsr = "NSR02";

    std::uint64_t sectorOf(std::uint64_t block) const { return partitionStart + block; }
    Bytes& block(std::uint64_t b) { return medium.sector(sectorOf(b)); }

    void recognition(bool iso, bool udf) {
        std::uint32_t at = 16;
        if (iso) {
            isoVolume(medium.sector(at++));
            Bytes& end = medium.sector(at++);
            end[0] = 255;
            putText(end, 1, "CD001");
            end[6] = 1;
        }
        if (udf) {
            for (const char* id : {"BEA01", nsr, "TEA01"}) {
                Bytes& s = medium.sector(at++);
                putText(s, 1, id);
                s[6] = 1;
            }
        }
    }

    void anchor(std::uint64_t at) {
        Bytes& s = medium.sector(at);
        put32(s, 16, 16 * kSector);
        put32(s, 20, 32);
        put32(s, 24, 16 * kSector);
        put32(s, 28, 48);
        tag(s, 0, 2, static_cast<std::uint32_t>(at), 512);
    }

    // Primary volume, partition, logical volume and terminating descriptors.
    void volumeSequence(std::uint32_t at, std::uint8_t mapType = 1) {
        Bytes& primary = medium.sector(at);
        put32(primary, 16, 1);
        primary[24] = 8;
        putText(primary, 25, "FUZZ");
        primary[55] = 5;
        tag(primary, 0, 1, at, 512);

        Bytes& partition = medium.sector(at + 1);
        put32(partition, 16, 2);
        put16(partition, 20, 1);
        putText(partition, 25, "+NSR02");
        put32(partition, 184, 1);
        put32(partition, 188, partitionStart);
        put32(partition, 192, partitionLength);
        tag(partition, 0, 5, at + 1, 512);

        Bytes& logical = medium.sector(at + 2);
        put32(logical, 16, 3);
        put32(logical, 212, kSector);
        putText(logical, 217, "*OSTA UDF Compliant");
        put16(logical, 240, 0x0102);
        put32(logical, 248, kSector);  // the file set at block 0
        put32(logical, 264, 6);
        put32(logical, 268, 1);
        logical[440] = mapType;
        logical[441] = 6;
        put16(logical, 442, 1);
        tag(logical, 0, 6, at + 2, 446);

        tag(medium.sector(at + 3), 0, 8, at + 3, 512);
    }

    void fileSet() {
        Bytes& s = block(0);
        put32(s, 400, kSector);
        put32(s, 404, rootBlock);
        putText(s, 417, "*OSTA UDF Compliant");
        tag(s, 0, 256, 0, 512);
    }

    // A file entry with short allocation descriptors, or as `form` says.
    void fileEntry(std::uint32_t at, std::uint8_t type, std::uint64_t length, const std::vector<ShortAd>& ads,
                   EntryForm form = {}) {
        Bytes& s = block(at);
        icbTag(s, type, form.longAds ? 1 : 0);
        put64(s, 56, length);
        const std::size_t adsField = form.extended ? 212 : 172;
        const std::size_t adSize = form.longAds ? 16 : 8;
        put32(s, adsField, static_cast<std::uint32_t>(adSize * ads.size()));
        for (std::size_t i = 0; i < ads.size(); ++i) {
            const std::size_t ad = adsField + 4 + adSize * i;
            put32(s, ad, ads[i].length);
            put32(s, ad + 4, ads[i].block);
            if (form.longAds) put16(s, ad + 8, form.partition);
        }
        tag(s, 0, form.extended ? 266 : 261, at, adsField + 4 + adSize * ads.size());
    }

    // A file entry whose data it holds itself.
    void embeddedEntry(std::uint32_t at, std::uint8_t type, std::uint64_t length, const Bytes& data) {
        Bytes& s = block(at);
        icbTag(s, type, 3);
        put64(s, 56, length);
        put32(s, 172, static_cast<std::uint32_t>(data.size()));
        std::memcpy(s.data() + 176, data.data(), data.size());
        tag(s, 0, 261, at, 176 + data.size());
    }

    // Identifiers packed from block `at` on, crossing blocks where they fall;
    // returns the directory's length.
    std::uint32_t directory(std::uint32_t at, const std::vector<Fid>& fids) {
        const Bytes data = packFids(fids, at);
        for (std::size_t i = 0; i < data.size(); i += kSector) {
            Bytes& s = block(at + i / kSector);
            std::memcpy(s.data(), data.data() + i, std::min(kSector, data.size() - i));
        }
        return static_cast<std::uint32_t>(data.size());
    }

    static Bytes packFids(const std::vector<Fid>& fids, std::uint32_t firstBlock) {
        Bytes data;
        for (const Fid& fid : fids) {
            const std::size_t nameLength = fid.name.empty() ? 0 : fid.name.size() + 1;
            const std::size_t length = 4 * ((38 + nameLength + 3) / 4);
            const std::size_t at = data.size();
            data.resize(at + length);
            put16(data, at + 16, 1);
            data[at + 18] = fid.characteristics;
            data[at + 19] = static_cast<std::uint8_t>(nameLength);
            put32(data, at + 20, kSector);
            put32(data, at + 24, fid.icb);
            if (nameLength) {
                data[at + 38] = fid.compression;
                putText(data, at + 39, fid.name);
            }
            tag(data, at, 257, firstBlock + static_cast<std::uint32_t>(at / kSector), length);
        }
        return data;
    }

    // The usual tree: root holds VIDEO_TS, which holds VIDEO_TS.IFO and .BUP.
    void tree() {
        const std::uint32_t rootLength = directory(rootDataBlock, {{"", rootBlock, kParent | kDirectory},
                                                                   {"VIDEO_TS", videoTsBlock, kDirectory}});
        fileEntry(rootBlock, 4, rootLength, {{rootLength, rootDataBlock}});
        const std::uint32_t videoTsLength = directory(
            videoTsDataBlock, {{"", rootBlock, kParent | kDirectory}, {"VIDEO_TS.IFO", ifoBlock}, {"VIDEO_TS.BUP", bupBlock}});
        fileEntry(videoTsBlock, 4, videoTsLength, {{videoTsLength, videoTsDataBlock}});
        fileEntry(ifoBlock, 5, fileLength, {{fileLength, ifoDataBlock}});
        fileEntry(bupBlock, 5, fileLength, {{fileLength, bupDataBlock}});
    }

    // ISO 9660 directories at sectors 21 (root) and 22 (VIDEO_TS), naming
    // the same file data as the UDF tree.
    std::uint32_t isoRoot = 21, isoVideoTs = 22;
    void isoTree() {
        Bytes& root = medium.sector(isoRoot);
        std::size_t at = 0;
        at += record(root, at, isoRoot, kSector, true, std::string(1, '\0'));
        at += record(root, at, isoRoot, kSector, true, std::string(1, '\1'));
        record(root, at, isoVideoTs, kSector, true, "VIDEO_TS");
        Bytes& folder = medium.sector(isoVideoTs);
        at = 0;
        at += record(folder, at, isoVideoTs, kSector, true, std::string(1, '\0'));
        at += record(folder, at, isoRoot, kSector, true, std::string(1, '\1'));
        at += record(folder, at, static_cast<std::uint32_t>(sectorOf(bupDataBlock)), fileLength, false, "VIDEO_TS.BUP;1");
        record(folder, at, static_cast<std::uint32_t>(sectorOf(ifoDataBlock)), fileLength, false, "VIDEO_TS.IFO;1");
    }

    static std::size_t record(Bytes& s, std::size_t at, std::uint32_t extent, std::uint32_t length, bool directory,
                              const std::string& name) {
        const std::size_t size = 33 + name.size() + (name.size() % 2 == 0 ? 1 : 0);
        s[at] = static_cast<std::uint8_t>(size);
        putBoth32(s, at + 2, extent);
        putBoth32(s, at + 10, length);
        s[at + 25] = directory ? 2 : 0;
        putBoth16(s, at + 28, 1);
        s[at + 32] = static_cast<std::uint8_t>(name.size());
        putText(s, at + 33, name);
        return size;
    }

    // The usual disc: both file systems, or one.
    void build(bool iso, bool udf) {
        medium.sectors = partitionStart + partitionLength;
        recognition(iso, udf);
        if (iso) isoTree();
        if (udf) {
            volumeSequence(32);
            volumeSequence(48);
            anchor(256);
            fileSet();
            tree();
        }
    }

private:
    void isoVolume(Bytes& s) {
        s[0] = 1;
        putText(s, 1, "CD001");
        s[6] = 1;
        putBoth32(s, 80, medium.sectors);
        putBoth16(s, 120, 1);
        putBoth16(s, 124, 1);
        putBoth16(s, 128, kSector);
        record(s, 156, isoRoot, kSector, true, std::string(1, '\0'));
        s[881] = 1;
    }

    static void icbTag(Bytes& s, std::uint8_t type, std::uint32_t flags) {
        put16(s, 20, 4);
        put16(s, 24, 1);
        s[27] = type;
        put16(s, 34, flags);
        put16(s, 48, 1);
    }
};

Disc sound(bool iso = true, bool udf = true) {
    Disc disc;
    disc.build(iso, udf);
    return disc;
}

// Rewrites a descriptor's tag after a change to its body.
void retag(Disc& disc, std::uint32_t block, std::uint32_t identifier, std::size_t length) {
    tag(disc.block(block), 0, identifier, block, length);
}

// VIDEO_TS.IFO's data through a chain of `links` allocation extent
// descriptors, one block each, or one that names itself as the next.
Disc adChain(std::uint32_t links, bool loop) {
    Disc disc;
    const std::uint32_t first = 32;
    disc.partitionLength = first + links + 8;
    disc.build(false, true);
    disc.fileEntry(disc.ifoBlock, 5, std::uint64_t{links + 1} * kSector,
                   {{kSector, disc.ifoDataBlock}, {kNextExtent | kSector, first}});
    for (std::uint32_t i = 0; i < links; ++i) {
        Bytes& s = disc.block(first + i);
        const bool last = i + 1 == links && !loop;
        put32(s, 20, last ? 8 : 16);
        put32(s, 24, kSector);
        put32(s, 28, disc.ifoDataBlock);
        if (!last) {
            put32(s, 32, kNextExtent | kSector);
            put32(s, 36, loop ? first : first + i + 1);
        }
        tag(s, 0, 258, first + i, last ? 32 : 40);
    }
    return disc;
}

// ISO 9660 alone, VIDEO_TS.IFO in `sections` records of one sector each
// (all but the last marked as continued), over two sectors of VIDEO_TS.
Disc isoSections(std::uint32_t sections) {
    Disc disc = sound(true, false);
    Bytes folder(2 * kSector);
    std::size_t at = 0;
    at += Disc::record(folder, at, disc.isoVideoTs, 2 * kSector, true, std::string(1, '\0'));
    at += Disc::record(folder, at, disc.isoRoot, kSector, true, std::string(1, '\1'));
    for (std::uint32_t i = 0; i < sections; ++i) {
        if (at / kSector != (at + 48) / kSector && (at + 48) % kSector != 0) at = (at / kSector + 1) * kSector;
        const std::uint32_t sector = static_cast<std::uint32_t>(disc.sectorOf(disc.ifoDataBlock)) + i;
        Disc::record(folder, at, sector, kSector, false, "VIDEO_TS.IFO;1");
        if (i + 1 < sections) folder[at + 25] = 0x80;
        at += 48;
    }
    putBoth32(disc.medium.sector(disc.isoRoot), 68 + 10, 2 * kSector);
    std::copy(folder.begin(), folder.begin() + kSector, disc.medium.sector(disc.isoVideoTs).begin());
    std::copy(folder.begin() + kSector, folder.end(), disc.medium.sector(disc.isoVideoTs + 1).begin());
    return disc;
}

struct Limit {
    const char* name;
    std::function<Medium()> make;
};

const std::vector<Limit>& limits() {
    static const std::vector<Limit> all = {
        {"udf-iso9660", [] { return sound().medium; }},
        {"udf-only", [] { return sound(false, true).medium; }},
        {"iso9660-only", [] { return sound(true, false).medium; }},
        {"nsr03", [] {
             Disc disc;
             disc.nsr = "NSR03";
             disc.build(false, true);
             return disc.medium;
         }},
        {"udf-directory-loop", [] {
             Disc disc = sound(false, true);
             disc.directory(disc.rootDataBlock, {{"", disc.rootBlock, kParent | kDirectory},
                                                 {"VIDEO_TS", disc.rootBlock, kDirectory}});
             return disc.medium;
         }},
        {"udf-directory-holds-itself", [] {
             // VIDEO_TS names itself as its VIDEO_TS.IFO's folder, as a directory.
             Disc disc = sound(false, true);
             disc.directory(disc.videoTsDataBlock, {{"", disc.rootBlock, kParent | kDirectory},
                                                    {"VIDEO_TS.IFO", disc.videoTsBlock, kDirectory},
                                                    {"VIDEO_TS.BUP", disc.bupBlock}});
             return disc.medium;
         }},
        {"iso9660-directory-loop", [] {
             Disc disc = sound(true, false);
             Bytes& root = disc.medium.sector(disc.isoRoot);
             putBoth32(root, 68 + 2, disc.isoRoot);  // VIDEO_TS's record names the root
             return disc.medium;
         }},
        {"udf-ad-chain-long", [] { return adChain(1100, false).medium; }},
        {"udf-ad-chain-loop", [] { return adChain(1, true).medium; }},
        {"udf-identifier-crossing-sector", [] {
             // Fillers push VIDEO_TS.IFO's identifier across the boundary
             // between the folder's two blocks: 40 + 6 * 296 + 208 = 2024.
             Disc disc = sound(false, true);
             disc.medium.drop(disc.sectorOf(disc.ifoBlock));
             disc.medium.drop(disc.sectorOf(disc.bupBlock));
             disc.ifoBlock = 8;
             disc.bupBlock = 9;
             std::vector<Fid> fids = {{"", disc.rootBlock, kParent | kDirectory}};
             for (int i = 0; i < 6; ++i) fids.push_back({std::string(254, static_cast<char>('A' + i)), 40});
             fids.push_back({std::string(169, 'G'), 40});
             fids.push_back({"VIDEO_TS.IFO", disc.ifoBlock});
             fids.push_back({"VIDEO_TS.BUP", disc.bupBlock});
             const std::uint32_t length = disc.directory(disc.videoTsDataBlock, fids);
             disc.fileEntry(disc.videoTsBlock, 4, length, {{length, disc.videoTsDataBlock}});
             disc.fileEntry(disc.ifoBlock, 5, disc.fileLength, {{disc.fileLength, disc.ifoDataBlock}});
             disc.fileEntry(disc.bupBlock, 5, disc.fileLength, {{disc.fileLength, disc.bupDataBlock}});
             return disc.medium;
         }},
        {"udf-cut-before-root", [] {
             Disc disc = sound(false, true);
             disc.medium.sectors = static_cast<std::uint32_t>(disc.sectorOf(disc.rootBlock));
             return disc.medium;
         }},
        {"udf-cut-before-anchor", [] {
             Disc disc = sound(false, true);
             disc.medium.sectors = 34;
             return disc.medium;
         }},
        {"iso9660-cut-before-directory", [] {
             Disc disc = sound(true, false);
             disc.medium.sectors = disc.isoVideoTs;
             return disc.medium;
         }},
        {"udf-anchor-bad-crc", [] {
             Disc disc = sound(false, true);
             disc.medium.sector(256)[100] ^= 1;
             return disc.medium;
         }},
        {"udf-ifo-entry-bad-crc", [] {
             Disc disc = sound(false, true);
             disc.block(disc.ifoBlock)[60] ^= 1;
             return disc.medium;
         }},
        {"udf-identifier-bad-checksum", [] {
             Disc disc = sound(false, true);
             disc.block(disc.videoTsDataBlock)[40 + 4] ^= 1;
             return disc.medium;
         }},
        {"udf-file-set-wrong-location", [] {
             Disc disc = sound(false, true);
             tag(disc.block(0), 0, 256, 1, 512);
             return disc.medium;
         }},
        {"udf-main-sequence-bad-reserve-good", [] {
             Disc disc = sound(false, true);
             disc.medium.sector(34)[200] ^= 1;  // the logical volume
             return disc.medium;
         }},
        {"udf-partition-map-type-2", [] {
             Disc disc = sound(false, true);
             disc.volumeSequence(32, 2);
             disc.volumeSequence(48, 2);
             return disc.medium;
         }},
        {"udf-names-in-no-known-form", [] {
             // Beside the files, an unknown compression code, a 16-bit name
             // of odd length and an empty name: passed over.
             Disc disc = sound(false, true);
             Fid unknown{"VIDEO_TS.IFO", 40};
             unknown.compression = 9;
             Fid odd{"ABC", 40};
             odd.compression = 16;
             const std::uint32_t length = disc.directory(
                 disc.videoTsDataBlock, {{"", disc.rootBlock, kParent | kDirectory}, unknown, odd, {"", 40},
                                         {"VIDEO_TS.IFO", disc.ifoBlock}, {"VIDEO_TS.BUP", disc.bupBlock}});
             disc.fileEntry(disc.videoTsBlock, 4, length, {{length, disc.videoTsDataBlock}});
             return disc.medium;
         }},
        {"bridge-udf-anchor-bad-crc", [] {
             // Both file systems, the UDF side unreadable: ISO 9660 is read.
             Disc disc = sound();
             disc.medium.sector(256)[100] ^= 1;
             return disc.medium;
         }},
        {"bridge-udf-bup-entry-bad-crc", [] {
             // VIDEO_TS.IFO from UDF, VIDEO_TS.BUP from ISO 9660.
             Disc disc = sound();
             disc.block(disc.bupBlock)[60] ^= 1;
             return disc.medium;
         }},
        {"bridge-udf-ifo-name-unknown", [] {
             // VIDEO_TS.IFO's UDF name in no known form: ISO 9660 gives it.
             Disc disc = sound();
             Fid ifo{"VIDEO_TS.IFO", disc.ifoBlock};
             ifo.compression = 254;
             disc.directory(disc.videoTsDataBlock,
                            {{"", disc.rootBlock, kParent | kDirectory}, ifo, {"VIDEO_TS.BUP", disc.bupBlock}});
             return disc.medium;
         }},
        {"video-ts-past-4gib", [] {
             // Folder, entries and data beyond sector 2^21, both file systems.
             Disc disc;
             constexpr std::uint32_t far = 2200000;
             disc.partitionLength = far + 64;
             disc.videoTsBlock = far;
             disc.videoTsDataBlock = far + 1;
             disc.ifoBlock = far + 2;
             disc.bupBlock = far + 3;
             disc.ifoDataBlock = far + 20;
             disc.bupDataBlock = far + 24;
             disc.isoVideoTs = static_cast<std::uint32_t>(disc.sectorOf(far + 4));
             disc.build(true, true);
             return disc.medium;
         }},
        {"udf-embedded-directory", [] {
             Disc disc = sound(false, true);
             const Bytes fids = Disc::packFids({{"", disc.rootBlock, kParent | kDirectory},
                                                {"VIDEO_TS.IFO", disc.ifoBlock},
                                                {"VIDEO_TS.BUP", disc.bupBlock}},
                                               disc.videoTsBlock);
             disc.medium.drop(disc.sectorOf(disc.videoTsDataBlock));
             disc.embeddedEntry(disc.videoTsBlock, 4, fids.size(), fids);
             return disc.medium;
         }},
        {"udf-embedded-file", [] {
             Disc disc = sound(false, true);
             disc.embeddedEntry(disc.ifoBlock, 5, 1000, Bytes(1000, 0xAB));
             return disc.medium;
         }},
        {"udf-embedded-longer-than-entry", [] {
             // The entry claims 4000 bytes of data, more than a block holds.
             Disc disc = sound(false, true);
             disc.embeddedEntry(disc.ifoBlock, 5, 4000, Bytes(1000, 0xAB));
             Bytes& s = disc.block(disc.ifoBlock);
             put32(s, 172, 4000);
             retag(disc, disc.ifoBlock, 261, kSector);
             return disc.medium;
         }},
        {"udf-unrecorded-and-huge-extents", [] {
             // Allocated-only, then three extents of nearly 1 GiB that run past the partition.
             Disc disc = sound(false, true);
             const std::uint32_t huge = 0x3FFFF800;
             disc.fileEntry(disc.ifoBlock, 5, kSector + 3ull * huge,
                            {{kAllocated | kSector, disc.ifoDataBlock}, {huge, 30}, {huge, 30}, {huge, 30}});
             return disc.medium;
         }},
        {"udf-length-beyond-extents", [] {
             Disc disc = sound(false, true);
             disc.fileEntry(disc.ifoBlock, 5, 0xFFFFFFFFFFFFFFFFull, {{disc.fileLength, disc.ifoDataBlock}});
             return disc.medium;
         }},
        {"udf-directory-1-gib", [] {
             Disc disc;
             disc.partitionLength = 600000;
             disc.build(false, true);
             disc.fileEntry(disc.videoTsBlock, 4, 0x3FFFF800, {{0x3FFFF800, disc.videoTsDataBlock}});
             return disc.medium;
         }},
        {"udf-ifo-4-gib-long", [] {
             // Five extents of nearly 1 GiB in a partition that holds them.
             Disc disc;
             disc.partitionLength = 2700000;
             disc.build(false, true);
             const std::uint32_t huge = 0x3FFFF800, blocks = huge / kSector;
             std::vector<ShortAd> ads;
             for (std::uint32_t i = 0; i < 5; ++i) ads.push_back({huge, 100 + i * blocks});
             disc.fileEntry(disc.ifoBlock, 5, 5ull * huge, ads);
             return disc.medium;
         }},
        {"udf-16-bit-and-deleted-names", [] {
             Disc disc = sound(false, true);
             std::string wide;
             for (char c : std::string("video_ts.ifo")) wide += std::string{'\0', c};
             const std::uint32_t length = disc.directory(disc.videoTsDataBlock, {{"", disc.rootBlock, kParent | kDirectory},
                                                                                 {"VIDEO_TS.IFO", disc.bupBlock, kDeleted},
                                                                                 {wide, disc.ifoBlock, 0, 16},
                                                                                 {"VIDEO_TS.BUP", disc.bupBlock}});
             disc.fileEntry(disc.videoTsBlock, 4, length, {{length, disc.videoTsDataBlock}});
             return disc.medium;
         }},
        {"iso9660-record-past-sector", [] {
             // Fillers bring VIDEO_TS.IFO's 48-byte record to 2030, so that
             // it runs 30 bytes into the folder's second sector.
             Disc disc = sound(true, false);
             Bytes folder(2 * kSector);
             std::size_t at = 0;
             at += Disc::record(folder, at, disc.isoVideoTs, 2 * kSector, true, std::string(1, '\0'));
             at += Disc::record(folder, at, disc.isoRoot, kSector, true, std::string(1, '\1'));
             for (int i = 0; i < 8; ++i) at += Disc::record(folder, at, 40, 0, false, std::string(207, static_cast<char>('A' + i)));
             at += Disc::record(folder, at, 40, 0, false, "FILLER;1X");
             Disc::record(folder, at, static_cast<std::uint32_t>(disc.sectorOf(disc.ifoDataBlock)), disc.fileLength, false,
                          "VIDEO_TS.IFO;1");
             putBoth32(disc.medium.sector(disc.isoRoot), 68 + 10, 2 * kSector);
             std::copy(folder.begin(), folder.begin() + kSector, disc.medium.sector(disc.isoVideoTs).begin());
             std::copy(folder.begin() + kSector, folder.end(), disc.medium.sector(disc.isoVideoTs + 1).begin());
             return disc.medium;
         }},
        {"iso9660-records-after-zero", [] {
             // The root's first sector ends early; VIDEO_TS's record is in the next.
             Disc disc;
             disc.isoVideoTs = disc.isoRoot + 2;
             disc.build(true, false);
             Bytes& root = disc.medium.sector(disc.isoRoot);
             putBoth32(root, 10, 2 * kSector);
             putBoth32(disc.medium.sector(16), 156 + 10, 2 * kSector);
             Bytes& next = disc.medium.sector(disc.isoRoot + 1);
             std::copy(root.begin() + 68, root.begin() + 68 + 42, next.begin());
             std::fill(root.begin() + 68, root.end(), 0);
             return disc.medium;
         }},
        {"iso9660-folder-4-gib", [] {
             Disc disc = sound(true, false);
             putBoth32(disc.medium.sector(disc.isoRoot), 68 + 10, 0xFFFFFFFF);
             return disc.medium;
         }},
        {"udf-sequence-through-pointer", [] {
             // The main sequence is a pointer on to the descriptors at 40.
             Disc disc = sound(false, true);
             disc.volumeSequence(40);
             Bytes& pointer = disc.medium.sector(32);
             std::fill(pointer.begin(), pointer.end(), 0);
             put32(pointer, 16, 1);
             put32(pointer, 20, 4 * kSector);
             put32(pointer, 24, 40);
             tag(pointer, 0, 3, 32, 512);
             return disc.medium;
         }},
        {"udf-sequence-pointer-loop", [] {
             Disc disc = sound(false, true);
             for (std::uint32_t at : {32u, 48u}) {
                 Bytes& pointer = disc.medium.sector(at);
                 put32(pointer, 16, 1);
                 put32(pointer, 20, 16 * kSector);
                 put32(pointer, 24, at);
                 tag(pointer, 0, 3, at, 512);
             }
             return disc.medium;
         }},
        {"udf-sequence-without-end", [] {
             // A main sequence of 100 implementation use descriptors; the reserve is sound.
             Disc disc = sound(false, true);
             constexpr std::uint32_t start = 1000, count = 100;
             disc.medium.sectors = start + count;
             Bytes& anchor = disc.medium.sector(256);
             put32(anchor, 16, count * kSector);
             put32(anchor, 20, start);
             tag(anchor, 0, 2, 256, 512);
             for (std::uint32_t i = 0; i < count; ++i) {
                 Bytes& s = disc.medium.sector(start + i);
                 put32(s, 16, i);
                 tag(s, 0, 4, start + i, 512);
             }
             return disc.medium;
         }},
        {"udf-partition-map-8-bytes", [] {
             Disc disc = sound(false, true);
             for (std::uint32_t at : {34u, 50u}) {
                 Bytes& logical = disc.medium.sector(at);
                 put32(logical, 264, 8);
                 logical[441] = 8;
                 tag(logical, 0, 6, at, 448);
             }
             return disc.medium;
         }},
        {"udf-16-bit-names-beyond-ascii", [] {
             // Names of two, three and four UTF-8 bytes, a lone surrogate, then the file.
             Disc disc = sound(false, true);
             const auto wide = [](const std::vector<std::uint16_t>& units) {
                 std::string name;
                 for (std::uint16_t unit : units) name += std::string{static_cast<char>(unit >> 8), static_cast<char>(unit)};
                 return name;
             };
             std::vector<std::uint16_t> ifo;
             for (char c : std::string("VIDEO_TS.IFO")) ifo.push_back(static_cast<std::uint16_t>(c));
             const std::uint32_t length = disc.directory(
                 disc.videoTsDataBlock, {{"", disc.rootBlock, kParent | kDirectory},
                                         {wide({0x00E9, '.', 'I', 'F', 'O'}), disc.bupBlock, 0, 16},
                                         {wide({0x20AC, '.', 'I', 'F', 'O'}), disc.bupBlock, 0, 16},
                                         {wide({0xD834, 0xDD1E, '.', 'I', 'F', 'O'}), disc.bupBlock, 0, 16},
                                         {wide({0xD800, '.', 'I', 'F', 'O'}), disc.bupBlock, 0, 16},
                                         {wide(ifo), disc.ifoBlock, 0, 16},
                                         {"VIDEO_TS.BUP", disc.bupBlock}});
             disc.fileEntry(disc.videoTsBlock, 4, length, {{length, disc.videoTsDataBlock}});
             return disc.medium;
         }},
        {"udf-long-ad-extended-entries", [] {
             Disc disc = sound(false, true);
             const EntryForm form{true, true, 0};
             disc.fileEntry(disc.ifoBlock, 5, disc.fileLength, {{disc.fileLength, disc.ifoDataBlock}}, form);
             disc.fileEntry(disc.bupBlock, 5, disc.fileLength, {{disc.fileLength, disc.bupDataBlock}}, {false, true, 0});
             return disc.medium;
         }},
        {"udf-long-ad-other-partition", [] {
             Disc disc = sound(false, true);
             disc.fileEntry(disc.ifoBlock, 5, disc.fileLength, {{disc.fileLength, disc.ifoDataBlock}}, {true, false, 1});
             return disc.medium;
         }},
        {"udf-allocation-kind-4", [] {
             Disc disc = sound(false, true);
             Bytes& s = disc.block(disc.ifoBlock);
             put16(s, 34, 4);
             retag(disc, disc.ifoBlock, 261, 184);
             return disc.medium;
         }},
        {"iso9660-ifo-in-3-sections", [] { return isoSections(3).medium; }},
        {"iso9660-ifo-in-65-sections", [] { return isoSections(65).medium; }},
        {"no-file-system", [] {
             Medium medium;
             medium.sectors = 400;
             return medium;
         }},
        {"read-fails-at-call-5", [] {
             Disc disc = sound();
             disc.medium.fault = 5;
             return disc.medium;
         }},
        {"read-delivers-half-at-call-8", [] {
             Disc disc = sound();
             disc.medium.fault = 0x40 | 8;
             return disc.medium;
         }},
        {"read-delivers-nothing-at-call-12", [] {
             Disc disc = sound();
             disc.medium.fault = 0x80 | 12;
             return disc.medium;
         }},
        {"reads-fail-from-call-14", [] {
             Disc disc = sound();
             disc.medium.fault = 0xC0 | 14;
             return disc.medium;
         }},
    };
    return all;
}

bool writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

int seed(const fs::path& out, const fs::path& imagePath, const fs::path& disc) {
    const Bytes image = readFile(imagePath);
    if (image.empty()) {
        std::fprintf(stderr, "cannot read %s\n", imagePath.string().c_str());
        return 1;
    }
    std::set<Bytes> fileBlocks;
    for (const auto& entry : fs::recursive_directory_iterator(disc)) {
        if (!entry.is_regular_file()) continue;
        Bytes file = readFile(entry.path());
        file.resize((file.size() + kSector - 1) / kSector * kSector);
        for (std::size_t at = 0; at < file.size(); at += kSector) {
            Bytes block(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + kSector));
            if (std::any_of(block.begin(), block.end(), [](std::uint8_t b) { return b != 0; })) {
                fileBlocks.insert(std::move(block));
            }
        }
    }
    Medium medium;
    medium.sectors = static_cast<std::uint32_t>((image.size() + kSector - 1) / kSector);
    std::vector<Bytes> blocks;
    for (std::size_t at = 0; at < image.size(); at += kSector) {
        blocks.emplace_back(image.begin() + static_cast<std::ptrdiff_t>(at),
                            image.begin() + static_cast<std::ptrdiff_t>(std::min(image.size(), at + kSector)));
        blocks.back().resize(kSector);
    }
    // genisoimage lays out the file system first and the files after it, and
    // with -dvd-video pads between files with what its buffers held.
    std::size_t dataStart = blocks.size(), dataEnd = 0;
    for (std::size_t n = 0; n < blocks.size(); ++n) {
        if (fileBlocks.count(blocks[n]) == 0) continue;
        dataStart = std::min(dataStart, n);
        dataEnd = n + 1;
    }
    for (std::size_t n = 0; n < blocks.size(); ++n) {
        if (n < dataStart || n >= dataEnd) medium.sector(n) = blocks[n];
    }
    return writeFile(out, medium.encode()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "seed" && argc == 5) return seed(argv[2], argv[3], argv[4]);
    if (mode == "limits" && argc == 3) {
        for (const Limit& limit : limits()) {
            if (!writeFile(fs::path(argv[2]) / limit.name, limit.make().encode())) {
                std::fprintf(stderr, "cannot write %s\n", limit.name);
                return 1;
            }
        }
        return 0;
    }
    std::fprintf(stderr, "usage: make_image_inputs limits DIR | seed OUT IMAGE DISC\n");
    return 2;
}
