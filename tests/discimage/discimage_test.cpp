// DiscImage::find on images that the builder makes in memory, on images that
// genisoimage wrote, and through reads that fail, end early or deliver
// short: the file, read through what the lookup gives, is the file that was
// put in, or the lookup says why it cannot be read; never another file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/unfilled_bytes.h"
#include "discimage/discimage.h"
#include "image_builder.h"
#include "test_support.h"

#ifndef TITLEMAP_IMAGES_DIR
#error "the build names the folder of disc images"
#endif

namespace {

namespace fs = std::filesystem;
using discimage::DiscImage;
using discimage::Extent;
using discimage::FileSystem;
using discimage::FoundFile;
using discimage::Lookup;
using discimage::Outcome;
using discimage::ReadAt;
using Path = std::vector<std::string>;

// The two files that the lookups ask for over and over. Paths are lists of names from the root
// down, without a separator, so {"VIDEO_TS"} means the folder itself and an empty list means the
// root.
const Path kIfoPath = {"VIDEO_TS", "VIDEO_TS.IFO"};
const Path kBupPath = {"VIDEO_TS", "VIDEO_TS.BUP"};
constexpr uint64_t kGiB = uint64_t{1} << 30;

// Each byte is seed + 7i + i/251, cut to eight bits: with seed 1 the first bytes are 1, 8, 15, and
// byte 251 is 1759 mod 256 = 223. The term i/251 is needed because 7i alone repeats every 256
// bytes. Every sector would then look like the next, and a read from the wrong sector would pass
// for the right one.
Bytes pattern(std::size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return bytes;
}

// The same length, and with seeds one apart they differ in every byte, so a lookup that returns
// the backup in place of the file fails on content although its length is right. 5000 bytes are
// two full sectors and 904 bytes of a third, so the end of the file falls inside a sector.
const Bytes kIfo = pattern(5000, 1);
const Bytes kBup = pattern(5000, 2);

// A disc as the tests know it: the backup's data before the file's, a small
// file, a name beyond ASCII and a second folder.
FileTree disc(const FileTree& extra = {}) {
    FileTree files = {{"VIDEO_TS/VIDEO_TS.BUP", kBup},
                      {"VIDEO_TS/VIDEO_TS.IFO", kIfo},
                      {"VIDEO_TS/SMALL.TXT", pattern(300, 3)},
                      {"VIDEO_TS/Menü.txt", pattern(700, 4)},
                      {"AUDIO_TS/README.TXT", pattern(10, 5)}};
    // Extra files go after the five fixed ones, which keep their order in the tree whatever a test
    // adds.
    files.insert(files.end(), extra.begin(), extra.end());
    return files;
}

// The function returned holds a reference to the image, not a copy. The image must outlive it and
// any DiscImage made from it, and a change made to the image later shows in the next read.
ReadAt over(const BuiltImage& image) {
    return [&image](uint64_t position, void* buffer, std::size_t count) { return image.read(position, buffer, count); };
}

// The file's bytes, read through its extents, or its embedded data.
Bytes contentOf(const FoundFile& file, const ReadAt& read) {
    // A file without extents is its embedded data, which is empty for an empty file too, so both
    // cases end here without a read.
    if (!file.embedded.empty() || file.extents.empty()) return file.embedded;
    Bytes content;
    for (const Extent& extent : file.extents) {
        const std::size_t at = content.size();
        // The room for the extent is filled with zeros before anything is read, so an extent that
        // is not recorded needs no more than to be skipped.
        content.resize(at + static_cast<std::size_t>(extent.length), 0);
        if (!extent.recorded) continue;
        std::size_t done = 0;
        // A read may deliver less than it was asked for, so the rest is asked for from where the
        // last one stopped.
        while (done < extent.length) {
            const int64_t got = read(extent.position + done, content.data() + at + done,
                                     static_cast<std::size_t>(extent.length) - done);
            // A read that fails or ends early gives up the whole content. The empty result cannot
            // equal a wanted file that has bytes, so the comparison in expectFile fails rather
            // than accepting a part.
            if (got <= 0) return {};
            done += static_cast<std::size_t>(got);
        }
    }
    return content;
}

// Extents that are not recorded count as well: they hold no data on the disc but are part of the
// file's length.
uint64_t extentsLength(const FoundFile& file) {
    uint64_t total = 0;
    for (const Extent& extent : file.extents) total += extent.length;
    return total;
}

// Checks a found file in full: outcome, name as the image spells it, length, and the bytes read
// back through `read`. A failed ASSERT leaves only this helper, not the test that called it, so a
// test that goes on to index the extents has to check for them itself.
void expectFile(const Lookup& lookup, const std::string& name, const Bytes& wanted, const ReadAt& read) {
    ASSERT_EQ(lookup.outcome, Outcome::kFound) << lookup.problem;
    EXPECT_EQ(lookup.file.name, name);
    EXPECT_EQ(lookup.file.length, wanted.size());
    if (lookup.file.embedded.empty()) {
        // The extents must add up to the length exactly. An image may record whole blocks, 6144
        // bytes for a file of 5000, and the lookup has to give only the 5000.
        EXPECT_EQ(extentsLength(lookup.file), lookup.file.length);
    } else {
        EXPECT_TRUE(lookup.file.extents.empty());
    }
    // Compared inside EXPECT_TRUE so that a failure prints the file's name and not thousands of
    // byte values.
    EXPECT_TRUE(contentOf(lookup.file, read) == wanted) << name << " does not hold what was put in";
}

// UDF without an ISO 9660 side to fall back on, so that damage to UDF shows as a refusal and is
// not made good from the other file system.
ImageOptions udfAlone() {
    ImageOptions options;
    options.fileSystems = FileSystems::kUdf;
    return options;
}

// ISO 9660 without UDF beside it. On an image with both, UDF is read first and the ISO 9660 code
// would not be reached.
ImageOptions iso9660Alone() {
    ImageOptions options;
    options.fileSystems = FileSystems::kIso9660;
    return options;
}

// Fifty files whose ISO 9660 records fill a sector and go on in the next.
FileTree fiftyFiles() {
    FileTree files;
    // With its version ";1" a name such as F49.DAT;1 has nine bytes and its record at least 33 + 9
    // = 42, so fifty of them need 2100 bytes, more than a sector's 2048. The names are padded to
    // two digits, and each file has its own seed, so no two hold the same bytes.
    for (int i = 0; i < 50; ++i) {
        const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        files.emplace_back("VIDEO_TS/F" + number + ".DAT", pattern(100, static_cast<uint8_t>(i)));
    }
    return files;
}

// One layout that must be readable. The image is built from disc(extra) with `options`, then
// altered by `change` if there is one; looking up `path` must give `name`, `wanted` and
// `fileSystem`. The defaults describe VIDEO_TS.IFO read from UDF, so a form states only where it
// departs from that.
struct Form {
    std::string what;
    ImageOptions options;
    Path path = kIfoPath;
    std::string name = "VIDEO_TS/VIDEO_TS.IFO";  // as the image spells it
    FileSystem fileSystem = FileSystem::kUdf;
    FileTree extra = {};
    std::function<void(BuiltImage&)> change = nullptr;
    Bytes wanted = kIfo;
};

std::vector<Form> forms() {
    std::vector<Form> all;
    // `adjust` runs on the form before it is stored, so an entry can start from the defaults and
    // name the few members it changes.
    auto add = [&all](Form form, const std::function<void(Form&)>& adjust = nullptr) {
        if (adjust) adjust(form);
        all.push_back(std::move(form));
    };
    add({"UDF beside ISO 9660", {}});
    add({"UDF alone", udfAlone()});
    add({"ISO 9660 alone", iso9660Alone()}, [](Form& f) { f.fileSystem = FileSystem::kIso9660; });
    // The path asked for differs from the image in case only. The name expected stays the default,
    // because a lookup reports the image's spelling and not the caller's.
    add({"a path in mixed case", {}}, [](Form& f) { f.path = {"video_ts", "Video_Ts.Ifo"}; });
    add({"lower-case names in UDF", udfAlone()}, [](Form& f) {
        f.options.lowerCase = true;
        f.name = "video_ts/video_ts.ifo";
    });
    add({"lower-case names in ISO 9660", iso9660Alone()}, [](Form& f) {
        f.options.lowerCase = true;
        f.name = "video_ts/video_ts.ifo";
        f.fileSystem = FileSystem::kIso9660;
    });
    add({"an ISO 9660 name without its version", iso9660Alone()}, [](Form& f) {
        f.fileSystem = FileSystem::kIso9660;
        // Byte 32 of a directory record is the length of its name. Lowering it from 14 to 12
        // leaves "VIDEO_TS.IFO" and drops the ";1", whose two bytes stay in the record but no
        // longer belong to the name.
        f.change = [](BuiltImage& image) { image.patchLE(image.at("record:VIDEO_TS/VIDEO_TS.IFO") + 32, 12, 1); };
    });
    add({"ISO 9660 records that go on in the next sector", iso9660Alone()}, [](Form& f) {
        f.fileSystem = FileSystem::kIso9660;
        f.extra = fiftyFiles();
        // The last of the fifty, so that the lookup has to step over the unused end of the first
        // sector and go on in the second.
        f.path = {"VIDEO_TS", "F49.DAT"};
        f.name = "VIDEO_TS/F49.DAT";
        f.wanted = pattern(100, 49);
    });
    add({"an ISO 9660 file in two sections", iso9660Alone()}, [](Form& f) {
        f.fileSystem = FileSystem::kIso9660;
        // The first section is exactly one sector, so the second joins it without a gap: 2048 +
        // 3000 = 5048 bytes in all. The two names differ in their last letter only and sort next
        // to each other, as the sections of one file must lie.
        f.extra = {{"VIDEO_TS/PART.DAT", pattern(2048, 6)}, {"VIDEO_TS/PART.DAX", pattern(3000, 7)}};
        f.path = {"VIDEO_TS", "part.dat"};
        f.name = "VIDEO_TS/PART.DAT";
        f.wanted = pattern(2048, 6);
        const Bytes second = pattern(3000, 7);
        f.wanted.insert(f.wanted.end(), second.begin(), second.end());
        f.change = [](BuiltImage& image) {
            image.patchLE(image.at("record:VIDEO_TS/PART.DAT") + 25, 0x80, 1);  // another section follows
            // A record's name starts at byte 33, and its letter 7, counted from 0, is the X of
            // PART.DAX. Made a T, it gives both records the same name, and the flag set above
            // joins them into one file.
            image.patchLE(image.at("record:VIDEO_TS/PART.DAX") + 33 + 7, 'T', 1);
        };
    });
    add({"16-bit names", udfAlone()}, [](Form& f) { f.options.wideNames = true; });
    // The film clapper lies outside the 16-bit range and takes two units, a surrogate pair, so the
    // name is decoded wrongly if each unit is taken for a character. The é is written alike in
    // path and image; only the ASCII letters differ in case.
    add({"16-bit names beyond Latin-1", udfAlone()}, [](Form& f) {
        f.options.wideNames = true;
        f.extra = {{"VIDEO_TS/Ménu 🎬.txt", pattern(64, 8)}};
        f.path = {"video_ts", "MéNU 🎬.TXT"};
        f.name = "VIDEO_TS/Ménu 🎬.txt";
        f.wanted = pattern(64, 8);
    });
    // The ü is U+00FC and fits one byte of an 8-bit name, but takes two bytes in UTF-8, so the
    // recorded bytes cannot be compared with the path as they stand.
    add({"8-bit names beyond ASCII", udfAlone()}, [](Form& f) {
        f.path = {"VIDEO_TS", "MENü.TXT"};
        f.name = "VIDEO_TS/Menü.txt";
        f.wanted = pattern(700, 4);
    });
    add({"long_ad", udfAlone()}, [](Form& f) { f.options.longAllocation = true; });
    add({"extended file entries", {}}, [](Form& f) { f.options.extendedEntries = true; });
    add({"extended file entries with long_ad", udfAlone()}, [](Form& f) {
        f.options.extendedEntries = true;
        f.options.longAllocation = true;
    });
    // The folder's own entry holds its list of names, so the walk has to take them from there and
    // not from an extent.
    add({"a folder's identifiers embedded in its entry", {}}, [](Form& f) { f.options.embedded = "VIDEO_TS"; });
    // The content lies in the file's entry itself. The lookup must then give the bytes and no
    // extents, which expectFile checks.
    add({"a file embedded in its entry", {}}, [](Form& f) {
        f.options.embedded = "VIDEO_TS/SMALL.TXT";
        f.path = {"VIDEO_TS", "SMALL.TXT"};
        f.name = "VIDEO_TS/SMALL.TXT";
        f.wanted = pattern(300, 3);
    });
    add({"a file embedded in an extended entry", udfAlone()}, [](Form& f) {
        f.options.extendedEntries = true;
        f.options.embedded = "VIDEO_TS/SMALL.TXT";
        f.path = {"VIDEO_TS", "SMALL.TXT"};
        f.name = "VIDEO_TS/SMALL.TXT";
        f.wanted = pattern(300, 3);
    });
    // Length 0, with nothing to read: found all the same, and not to be confused with a missing
    // file.
    add({"an empty file", {}}, [](Form& f) {
        f.extra = {{"VIDEO_TS/EMPTY.DAT", {}}};
        f.path = {"VIDEO_TS", "EMPTY.DAT"};
        f.name = "VIDEO_TS/EMPTY.DAT";
        f.wanted = {};
    });
    add({"a file two folders down", {}}, [](Form& f) {
        f.extra = {{"VIDEO_TS/SUB/DEEP.DAT", pattern(3000, 9)}};
        f.path = {"VIDEO_TS", "SUB", "DEEP.DAT"};
        f.name = "VIDEO_TS/SUB/DEEP.DAT";
        f.wanted = pattern(3000, 9);
    });
    add({"extents through a chain of allocation extents", udfAlone()},
        [](Form& f) { f.options.chained = "VIDEO_TS/VIDEO_TS.IFO"; });
    // 300 sectors less 5 bytes are 614,395 bytes, so the last sector is not full. The chain is
    // long but stays below the 1024 extents beyond which a lookup refuses a file, as
    // RefusesEveryDamage shows.
    add({"a chain of 300 allocation extents of long_ad in extended entries", udfAlone()}, [](Form& f) {
        f.options.chained = "VIDEO_TS/LONG.VOB";
        f.options.longAllocation = true;
        f.options.extendedEntries = true;
        f.extra = {{"VIDEO_TS/LONG.VOB", pattern(300 * kSectorBytes - 5, 10)}};
        f.path = {"VIDEO_TS", "LONG.VOB"};
        f.name = "VIDEO_TS/LONG.VOB";
        f.wanted = pattern(300 * kSectorBytes - 5, 10);
    });
    // Two identifiers match the path when case is ignored. Byte 18 of an identifier holds its
    // characteristics, where 0x04 means deleted, so VIDEO_TS.IFO must be passed over and the
    // other, 900 bytes long, given. The tag is resealed because its CRC covers that byte; without
    // that the lookup would stop at the CRC.
    add({"a deleted entry of the same name", udfAlone()}, [](Form& f) {
        f.extra = {{"VIDEO_TS/Video_Ts.Ifo", pattern(900, 11)}};
        f.name = "VIDEO_TS/Video_Ts.Ifo";
        f.wanted = pattern(900, 11);
        f.change = [](BuiltImage& image) {
            image.patchLE(image.at("identifier:VIDEO_TS/VIDEO_TS.IFO") + 18, 0x04, 1);
            image.reseal("identifier:VIDEO_TS/VIDEO_TS.IFO");
        };
    });
    // The descriptors are recorded twice, in a main and a reserve sequence. With one of the main
    // ones damaged the reserve must serve, and no problem is reported.
    add({"the reserve sequence, the main one's logical volume damaged", udfAlone()}, [](Form& f) {
        f.change = [](BuiltImage& image) { image.damageTag("main logical volume", TagDamage::kCrc); };
    });
    add({"the reserve sequence, the main one's partition damaged", udfAlone()}, [](Form& f) {
        f.change = [](BuiltImage& image) { image.damageTag("main partition", TagDamage::kChecksum); };
    });
    add({"a last extent longer than the file", udfAlone()}, [](Form& f) {
        f.change = [](BuiltImage& image) {
            // The allocation descriptors of a file entry start at byte 176, each with its length
            // first. The extent now claims 6144 bytes while the entry's length stays 5000.
            image.patchLE(image.at("entry:VIDEO_TS/VIDEO_TS.IFO") + 176, 3 * kSectorBytes, 4);  // whole blocks
            image.reseal("entry:VIDEO_TS/VIDEO_TS.IFO");
        };
    });
    add({"an extent allocated but not recorded, which reads as zeros", udfAlone()}, [](Form& f) {
        f.wanted = Bytes(kIfo.size(), 0);
        f.change = [](BuiltImage& image) {
            // The upper two bits of an extent's length give its kind, and 1 there means allocated
            // but not recorded. The lower 30 bits stay 5000, so the file keeps its length and
            // reads as 5000 zeros, whatever lies on the disc.
            image.patchLE(image.at("entry:VIDEO_TS/VIDEO_TS.IFO") + 176, 1u << 30 | 5000, 4);
            image.reseal("entry:VIDEO_TS/VIDEO_TS.IFO");
        };
    });
    // A sector of zeros carries no descriptor tag. It has to end the sequence as a terminating
    // descriptor does, and not count as a damaged one.
    add({"a blank sector in place of the terminating descriptor", udfAlone()}, [](Form& f) {
        f.change = [](BuiltImage& image) { image.patch(image.at("main terminating"), Bytes(kSectorBytes, 0)); };
    });
    return all;
}

// Builds, alters and looks up each form. The content is then read straight from the image through
// the positions that the lookup gave, so a wrong position shows even where the name and length are
// right.
TEST(DiscImage, ReadsEveryForm) {
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.what);
        BuiltImage image = buildImage(disc(form.extra), form.options);
        if (form.change) form.change(image);
        DiscImage reader(over(image));
        const Lookup lookup = reader.find(form.path);
        EXPECT_EQ(lookup.fileSystem, form.fileSystem);
        expectFile(lookup, form.name, form.wanted, over(image));
    }
}

// One damaged image and the exact words that the lookup must refuse it with. `change` may be null
// where the options alone make the damage, as for a partition map of type 2.
struct Damage {
    std::string what;
    ImageOptions options;
    std::function<void(BuiltImage&)> change;
    std::string problem;
    Path path = kIfoPath;
    FileTree extra = {};
    bool recognised = true;  // the file system was known when the damage showed
};

// Holds its own copies of the places, since the function it returns runs later, after the list it
// was given may be gone.
std::function<void(BuiltImage&)> damaging(std::vector<std::string> places, TagDamage damage) {
    return [places, damage](BuiltImage& image) {
        for (const std::string& place : places) image.damageTag(place, damage);
    };
}

// Sets `bytes` bytes at `offset` of `place` and reseals its tag, so that
// only the value is wrong.
std::function<void(BuiltImage&)> setting(const std::string& place, uint64_t offset, uint64_t value, int bytes = 4) {
    return [=](BuiltImage& image) {
        image.patchLE(image.at(place) + offset, value, bytes);
        // Records of ISO 9660 have no tag and so no checksum to renew. The places whose names
        // start with "record:" are left as patched.
        if (place.rfind("record:", 0) != 0) image.reseal(place);
    };
}

// Cuts the image `offset` bytes into a structure, so that its start can still be read and its end
// cannot.
std::function<void(BuiltImage&)> cuttingAt(const std::string& place, uint64_t offset) {
    return [=](BuiltImage& image) { image.cut(image.at(place) + offset); };
}

TEST(DiscImage, RefusesEveryDamage) {
    // The builder's UDF layout: the file set at block 0, the root's entry at 1
    // and its identifiers at 2, VIDEO_TS's at 3 and 4, AUDIO_TS's at 5 and 6,
    // then the files' entries, VIDEO_TS.IFO's at 8.
    const ImageOptions udf = udfAlone();
    // Both copies have to be damaged for a refusal: with only the main one damaged, the reserve
    // sequence serves the lookup, as ReadsEveryForm checks.
    const std::vector<std::string> bothLogical = {"main logical volume", "reserve logical volume"};
    const std::vector<std::string> bothPartitions = {"main partition", "reserve partition"};
    ImageOptions chained = udfAlone();
    chained.chained = "VIDEO_TS/VIDEO_TS.IFO";
    ImageOptions embedded = udfAlone();
    embedded.embedded = "VIDEO_TS/SMALL.TXT";
    ImageOptions typeTwo = udfAlone();
    typeTwo.partitionMapType = 2;
    ImageOptions loop = udfAlone();
    loop.directoryLoop = true;
    loop.fileSystems = FileSystems::kUdf;
    ImageOptions isoLoop = iso9660Alone();
    isoLoop.directoryLoop = true;
    const ImageOptions iso = iso9660Alone();
    ImageOptions unknownName = udfAlone();
    // A name whose first byte is 9, which is not one of the compression codes 8 and 16. The tag
    // around it is sound, so only the name itself is at fault until a test damages more.
    unknownName.recordedNames = {{"VIDEO_TS/SMALL.TXT", {9, 'S', 'M', 'A', 'L', 'L'}}};

    // The numbers in the messages follow from the damage. A damaged location is one too high, 257
    // for 256 or 9 for 8. A damaged identifier is 512 too high: 514 for 2, 769 for 257, 773 for
    // 261. The texts are compared whole, so a change of wording in the reader has to be made here
    // as well.
    const std::vector<Damage> damages = {
        {"the anchor's checksum", udf, damaging({"anchor"}, TagDamage::kChecksum),
         "the checksum of the anchor volume descriptor does not match"},
        {"the anchor's CRC", udf, damaging({"anchor"}, TagDamage::kCrc), "the CRC of the anchor volume descriptor does not match"},
        {"the anchor's location", udf, damaging({"anchor"}, TagDamage::kLocation),
         "the anchor volume descriptor records its location as 257, not 256"},
        {"the anchor's identifier", udf, damaging({"anchor"}, TagDamage::kIdentifier),
         "the anchor volume descriptor has descriptor identifier 514, not 2"},
        {"no anchor", udf, [](BuiltImage& image) { image.patch(image.at("anchor"), Bytes(kSectorBytes, 0)); },
         "the anchor volume descriptor is missing"},
        {"the logical volume's CRC in both sequences", udf, damaging(bothLogical, TagDamage::kCrc),
         "the CRC of the logical volume descriptor does not match"},
        {"the partition's identifier in both sequences", udf, damaging(bothPartitions, TagDamage::kIdentifier),
         "the volume descriptor at sector 33 has descriptor identifier 517, which does not belong there"},
        {"the file set's location", udf, damaging({"file set"}, TagDamage::kLocation),
         "the file set descriptor records its location as 1, not 0"},
        {"the root entry's checksum", udf, damaging({"entry:"}, TagDamage::kChecksum),
         "the checksum of the file entry of the root directory does not match"},
        {"VIDEO_TS's entry's CRC", udf, damaging({"entry:VIDEO_TS"}, TagDamage::kCrc),
         "the CRC of the file entry of VIDEO_TS does not match"},
        {"the file's entry's checksum", udf, damaging({"entry:VIDEO_TS/VIDEO_TS.IFO"}, TagDamage::kChecksum),
         "the checksum of the file entry of VIDEO_TS/VIDEO_TS.IFO does not match"},
        {"the file's entry's CRC", udf, damaging({"entry:VIDEO_TS/VIDEO_TS.IFO"}, TagDamage::kCrc),
         "the CRC of the file entry of VIDEO_TS/VIDEO_TS.IFO does not match"},
        {"the file's entry's location", udf, damaging({"entry:VIDEO_TS/VIDEO_TS.IFO"}, TagDamage::kLocation),
         "the file entry of VIDEO_TS/VIDEO_TS.IFO records its location as 9, not 8"},
        {"the file's entry's identifier", udf, damaging({"entry:VIDEO_TS/VIDEO_TS.IFO"}, TagDamage::kIdentifier),
         "the file entry of VIDEO_TS/VIDEO_TS.IFO has descriptor identifier 773, which does not belong there"},
        {"VIDEO_TS's identifier's CRC", udf, damaging({"identifier:VIDEO_TS"}, TagDamage::kCrc),
         "the CRC of a file identifier in the root directory does not match"},
        {"the file's identifier's location", udf, damaging({"identifier:VIDEO_TS/VIDEO_TS.IFO"}, TagDamage::kLocation),
         "a file identifier in VIDEO_TS records its location as 5, not 4"},
        {"the file's identifier's identifier", udf, damaging({"identifier:VIDEO_TS/VIDEO_TS.IFO"}, TagDamage::kIdentifier),
         "a file identifier in VIDEO_TS has descriptor identifier 769, not 257"},
        {"an allocation extent's CRC", chained, damaging({"allocation:VIDEO_TS/VIDEO_TS.IFO#1"}, TagDamage::kCrc),
         "the CRC of an allocation extent of VIDEO_TS/VIDEO_TS.IFO does not match"},
        {"a chain of allocation extents that loops", chained,
         // The second extent's way on leads back to the first.
         [](BuiltImage& image) {
             // Block numbers count from the start of the partition, which lies at sector 257, so
             // the sector of the first allocation extent less 257 is what a descriptor must record
             // to lead there.
             const uint64_t first = image.at("allocation:VIDEO_TS/VIDEO_TS.IFO#0") / kSectorBytes - 257;
             // An allocation extent starts with a header of 24 bytes. Past it lie a descriptor of
             // 8 bytes for the data and then the one that leads on, whose position follows its 4
             // bytes of length: 24 + 8 + 4 = 36.
             image.patchLE(image.at("allocation:VIDEO_TS/VIDEO_TS.IFO#1") + 24 + 8 + 4, first, 4);
             image.reseal("allocation:VIDEO_TS/VIDEO_TS.IFO#1");
         },
         "the allocation descriptors of VIDEO_TS/VIDEO_TS.IFO continue through more than 1024 extents"},
        {"a volume descriptor sequence that leads back to itself", udf,
         [](BuiltImage& image) {
             // Each terminating descriptor becomes a pointer to its own sequence.
             for (const char* place : {"main terminating", "reserve terminating"}) {
                 // Identifier 3 makes the descriptor a volume descriptor pointer, with the next
                 // extent's length at byte 20 and its sector at byte 24. The sector three before
                 // this one is where the same sequence starts, so following the pointer comes back
                 // here. Both sequences are changed, or the other one would serve. The reseal
                 // comes last, as the CRC covers all three values.
                 const uint64_t at = image.at(place);
                 image.patchLE(at, 3, 2);
                 image.patchLE(at + 20, 16 * kSectorBytes, 4);
                 image.patchLE(at + 24, at / kSectorBytes - 3, 4);
                 image.reseal(place);
             }
         },
         "the volume descriptor sequence continues too many times"},
        {"a partition map of type 2", typeTwo, nullptr,
         "its logical volume uses a partition map of type 2, which is not supported"},
        {"a logical volume of 512-byte blocks", udf,
         [](BuiltImage& image) {
             // The block size is at byte 212 of the logical volume descriptor. Each call makes the
             // change and applies it at once to this image.
             for (const char* place : {"main logical volume", "reserve logical volume"}) setting(place, 212, 512)(image);
         },
         "its logical volume has blocks of 512 bytes, not 2048"},
        {"a folder recorded as the root", loop, nullptr, "the directory VIDEO_TS contains itself or a directory above it"},
        {"an ISO 9660 folder recorded as the root", isoLoop, nullptr,
         "the directory VIDEO_TS contains itself or a directory above it"},
        {"a root directory of 2 MiB", udf, setting("entry:", 56, 2 << 20, 8), "the root directory is larger than 1 MiB"},
        {"a name longer than the directory", udf, setting("identifier:VIDEO_TS/SMALL.TXT", 19, 255, 1),
         "a file identifier in VIDEO_TS runs past the directory's end"},
        {"a name in no known form", udf, setting("identifier:VIDEO_TS/VIDEO_TS.IFO", 38, 9, 1),
         "a file identifier in VIDEO_TS has a name in no known form"},
        {"a bad CRC on an identifier whose name is in no known form", unknownName, damaging({"identifier:VIDEO_TS/SMALL.TXT"}, TagDamage::kCrc),
         "the CRC of a file identifier in VIDEO_TS does not match"},
        {"a name in no known form longer than the directory", unknownName, setting("identifier:VIDEO_TS/SMALL.TXT", 19, 255, 1),
         "a file identifier in VIDEO_TS runs past the directory's end"},
        {"allocation descriptors beyond their entry", udf, setting("entry:VIDEO_TS/VIDEO_TS.IFO", 172, 3000),
         "the allocation descriptors of VIDEO_TS/VIDEO_TS.IFO run past its file entry"},
        {"an extent beyond the partition", udf, setting("entry:VIDEO_TS/VIDEO_TS.IFO", 176 + 4, 0x7FFFFFFF),
         "an extent of VIDEO_TS/VIDEO_TS.IFO runs past the end of its partition"},
        {"a folder's entry beyond the partition", udf, setting("identifier:VIDEO_TS", 24, 0x7FFFFFF0),
         "the file entry of VIDEO_TS lies beyond the end of its partition"},
        {"a length beyond the extents", udf, setting("entry:VIDEO_TS/VIDEO_TS.IFO", 56, kGiB, 8),
         "the extents of VIDEO_TS/VIDEO_TS.IFO hold fewer bytes than its length"},
        {"more embedded data than the entry holds", embedded, setting("entry:VIDEO_TS/SMALL.TXT", 56, 4000, 8),
         "the file entry of VIDEO_TS/SMALL.TXT records more embedded data than it holds", {"VIDEO_TS", "SMALL.TXT"}},
        {"an ISO 9660 name longer than its record", iso, setting("record:VIDEO_TS/VIDEO_TS.IFO", 32, 200, 1),
         "a name in VIDEO_TS runs past its directory record"},
        {"an ISO 9660 record whose two numbers differ", iso, setting("record:VIDEO_TS/VIDEO_TS.BUP", 6, 0x01020304),
         "the two copies of a number in a directory record in VIDEO_TS differ"},
        {"an ISO 9660 file beyond the volume", iso,
         [](BuiltImage& image) {
             // A number in a directory record is kept twice, low byte first and then high byte
             // first. Both copies of the position get 0x00FFFFFF; if only one did, the lookup
             // would refuse the record because its copies differ and never get to compare the
             // position with the volume's end.
             image.patchLE(image.at("record:VIDEO_TS/VIDEO_TS.IFO") + 2, 0x00FFFFFF, 4);
             image.patch(image.at("record:VIDEO_TS/VIDEO_TS.IFO") + 6, {0x00, 0xFF, 0xFF, 0xFF});
         },
         "VIDEO_TS/VIDEO_TS.IFO runs past the end of the volume"},
        {"an ISO 9660 record across sectors", iso,
         [](BuiltImage& image) {
             // The last record of the directory's first sector grows past its end.
             const uint64_t directory = image.at("iso:VIDEO_TS");
             // Finds the record that starts last in the directory's first sector, by taking the
             // highest position below the sector's end.
             uint64_t last = 0;
             for (const auto& [name, bytes] : fiftyFiles()) {
                 const uint64_t at = image.at("record:" + name);
                 if (at < directory + kSectorBytes) last = std::max(last, at);
             }
             // The new length is what is left of the sector plus 10. A record that starts at byte
             // 2000 has 48 bytes left and gets length 58, so it runs ten bytes into the next
             // sector.
             image.patchLE(last, directory + kSectorBytes - last + 10, 1);
         },
         "a directory record in VIDEO_TS crosses the end of its sector", {"VIDEO_TS", "F49.DAT"}, fiftyFiles()},
        {"cut inside the recognition sequence", udf, [](BuiltImage& image) { image.cut(17 * kSectorBytes + 100); },
         "the image ends inside its volume recognition sequence", kIfoPath, {}, false},
        {"cut inside the anchor", udf, cuttingAt("anchor", 100), "the image ends inside the anchor volume descriptor"},
        {"cut inside VIDEO_TS", udf, cuttingAt("directory:VIDEO_TS", 100), "the image ends inside the directory VIDEO_TS"},
        {"cut inside the file's entry", udf, cuttingAt("entry:VIDEO_TS/VIDEO_TS.IFO", 100),
         "the image ends inside the file entry of VIDEO_TS/VIDEO_TS.IFO"},
        {"cut inside an ISO 9660 directory", iso, cuttingAt("iso:VIDEO_TS", 100), "the image ends inside the directory VIDEO_TS"},
    };
    // The images here hold one file system each, so there is no second one to fall back on and the
    // outcome must be damage with its reason.
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        BuiltImage image = buildImage(disc(damage.extra), damage.options);
        if (damage.change) damage.change(image);
        DiscImage reader(over(image));
        const Lookup lookup = reader.find(damage.path);
        EXPECT_EQ(lookup.outcome, Outcome::kDamaged);
        EXPECT_EQ(lookup.problem, damage.problem);
        // The file system expected follows from the one the image was built with. Where the damage
        // comes before any file system was recognised, kNone is expected instead.
        const FileSystem fileSystem = damage.options.fileSystems == FileSystems::kIso9660 ? FileSystem::kIso9660 : FileSystem::kUdf;
        EXPECT_EQ(lookup.fileSystem, damage.recognised ? fileSystem : FileSystem::kNone);
    }
}

// Names that no compression code of OSTA compressed Unicode gives.
const std::vector<std::pair<std::string, Bytes>> kNamesInNoKnownForm = {
    {"an unknown compression code", {9, 'V', 'I', 'D', 'E', 'O', '_', 'T', 'S'}},
    {"compression code 254", {254, 'A'}},
    {"an odd length of 16-bit name", {16, 0, 'V', 0}},
    {"an empty name", {}},
    {"a compression code alone", {8}},
    {"a 16-bit compression code alone", {16}},
};

// The unreadable name stands beside the path that is looked up, once in VIDEO_TS and once in the
// root. A name that matches is enough for an answer, so the lookup must not fail over a neighbour
// that it has no need of.
TEST(DiscImage, PassesOverANameInNoKnownFormBesideTheFile) {
    for (const auto& [form, name] : kNamesInNoKnownForm) {
        for (const char* place : {"VIDEO_TS/SMALL.TXT", "AUDIO_TS"}) {
            SCOPED_TRACE(form + " for " + place);
            ImageOptions options = udfAlone();
            // The name is recorded as these raw bytes in place of the one the file tree gives,
            // while the file stays known to the builder by its own name.
            options.recordedNames = {{place, name}};
            const BuiltImage image = buildImage(disc(), options);
            DiscImage reader(over(image));
            expectFile(reader.find(kIfoPath), "VIDEO_TS/VIDEO_TS.IFO", kIfo, over(image));
            expectFile(reader.find(kBupPath), "VIDEO_TS/VIDEO_TS.BUP", kBup, over(image));
        }
    }
}

// What a directory lacks may be the entry whose name cannot be read: the
// lookup then cannot say that there is no such file.
TEST(DiscImage, RefusesANameInNoKnownFormWhereTheFileIsMissing) {
    // Here the unreadable name may be the very one wanted, so the answer has to be damage and not
    // kNoSuchFile. That holds for a name missing at the path's end as well as for a folder missing
    // on the way.
    struct Missing {
        std::string place;  // whose name is in no known form
        Path path;
        std::string problem;
    };
    const std::vector<Missing> cases = {
        {"VIDEO_TS/VIDEO_TS.IFO", kIfoPath, "a file identifier in VIDEO_TS has a name in no known form"},
        {"VIDEO_TS", kIfoPath, "a file identifier in the root directory has a name in no known form"},
        {"VIDEO_TS/SMALL.TXT", {"VIDEO_TS", "VTS_01_0.IFO"}, "a file identifier in VIDEO_TS has a name in no known form"},
        // A folder wanted, a file of its name found: the other entry may be the folder.
        {"VIDEO_TS/SMALL.TXT", {"VIDEO_TS", "VIDEO_TS.IFO", "X"}, "a file identifier in VIDEO_TS has a name in no known form"},
    };
    for (const auto& [form, name] : kNamesInNoKnownForm) {
        for (const Missing& item : cases) {
            SCOPED_TRACE(form + " for " + item.place + ", looking up " + ::testing::PrintToString(item.path));
            ImageOptions options = udfAlone();
            options.recordedNames = {{item.place, name}};
            const BuiltImage image = buildImage(disc(), options);
            DiscImage reader(over(image));
            const Lookup lookup = reader.find(item.path);
            EXPECT_EQ(lookup.outcome, Outcome::kDamaged);
            EXPECT_EQ(lookup.problem, item.problem);
            EXPECT_EQ(lookup.fileSystem, FileSystem::kUdf);
            // With the name of VIDEO_TS itself unreadable the backup cannot be reached either, so
            // this check is for the other cases only.
            if (item.place != "VIDEO_TS") {
                // The same directory still gives what it names.
                expectFile(reader.find(kBupPath), "VIDEO_TS/VIDEO_TS.BUP", kBup, over(image));
            }
        }
    }
}

// Damage to the UDF side of an image that has both file systems. The options default to both, and
// `problem` is what the UDF side must say, whichever side then gives the file.
struct UdfDamage {
    std::string what;
    std::function<void(BuiltImage&)> change;
    std::string problem;
    ImageOptions options = {};
};

std::vector<UdfDamage> udfDamages() {
    ImageOptions typeTwo;
    typeTwo.partitionMapType = 2;
    ImageOptions unknownName;
    // The recorded name changes the UDF side only: the ISO 9660 side still has VIDEO_TS.IFO, which
    // is how the file can be found there.
    unknownName.recordedNames = {{"VIDEO_TS/VIDEO_TS.IFO", {9, 'X'}}};
    return {
        {"the anchor's checksum", damaging({"anchor"}, TagDamage::kChecksum),
         "the checksum of the anchor volume descriptor does not match"},
        {"the logical volume's CRC in both sequences", damaging({"main logical volume", "reserve logical volume"}, TagDamage::kCrc),
         "the CRC of the logical volume descriptor does not match"},
        {"a partition map of type 2", nullptr, "its logical volume uses a partition map of type 2, which is not supported",
         typeTwo},
        {"the root entry's checksum", damaging({"entry:"}, TagDamage::kChecksum),
         "the checksum of the file entry of the root directory does not match"},
        {"VIDEO_TS's entry's CRC", damaging({"entry:VIDEO_TS"}, TagDamage::kCrc),
         "the CRC of the file entry of VIDEO_TS does not match"},
        {"the file's entry's identifier", damaging({"entry:VIDEO_TS/VIDEO_TS.IFO"}, TagDamage::kIdentifier),
         "the file entry of VIDEO_TS/VIDEO_TS.IFO has descriptor identifier 773, which does not belong there"},
        {"the file's name in no known form", nullptr, "a file identifier in VIDEO_TS has a name in no known form",
         unknownName},
    };
}

// Damage to UDF must not cost the file where ISO 9660 still has it, but the reason has to stay
// visible in udfProblem. The same damage is then put into an image of UDF alone, to show that it
// is the second file system that makes the difference.
TEST(DiscImage, ReadsABridgeImagesIso9660SideWhenItsUdfSideIsDamaged) {
    for (const UdfDamage& damage : udfDamages()) {
        SCOPED_TRACE(damage.what);
        // Each case relies on the ISO 9660 side being there. A case whose options dropped it would
        // fail further down for a reason that has nothing to do with its damage.
        ASSERT_EQ(damage.options.fileSystems, FileSystems::kUdfAndIso9660);
        BuiltImage image = buildImage(disc(), damage.options);
        if (damage.change) damage.change(image);
        DiscImage reader(over(image));
        // One reader answers all three lookups. Some of the damage touches only VIDEO_TS.IFO, yet
        // the backup too comes from ISO 9660 with the same udfProblem: after the first damage the
        // reader stays on that side. Asking for the first file again shows that the answer does
        // not change.
        for (const auto& [path, wanted] : {std::pair<Path, Bytes>{kIfoPath, kIfo}, {kBupPath, kBup}, {kIfoPath, kIfo}}) {
            const Lookup lookup = reader.find(path);
            expectFile(lookup, "VIDEO_TS/" + path.back(), wanted, over(image));
            EXPECT_EQ(lookup.fileSystem, FileSystem::kIso9660);
            EXPECT_EQ(lookup.udfProblem, damage.problem);
        }
        // A file that neither side gives: the UDF side's damage is why.
        const Lookup missing = reader.find({"VIDEO_TS", "VTS_01_0.IFO"});
        EXPECT_EQ(missing.outcome, Outcome::kDamaged);
        EXPECT_EQ(missing.problem, damage.problem);
        EXPECT_EQ(missing.fileSystem, FileSystem::kUdf);
        EXPECT_TRUE(missing.udfProblem.empty());

        // UDF alone, the same damage is refused as before.
        ImageOptions alone = damage.options;
        // A copy of the options with UDF alone, so that the damage is the same and only the file
        // system to fall back on is gone.
        alone.fileSystems = FileSystems::kUdf;
        BuiltImage udfOnly = buildImage(disc(), alone);
        if (damage.change) damage.change(udfOnly);
        const Lookup refused = DiscImage(over(udfOnly)).find(kIfoPath);
        EXPECT_EQ(refused.outcome, Outcome::kDamaged);
        EXPECT_EQ(refused.fileSystem, FileSystem::kUdf);
        EXPECT_TRUE(refused.udfProblem.empty());
    }
}

TEST(DiscImage, ABridgeImageReadsIso9660OnlyForUdfDamage) {
    // One file's entry damaged: the files before it come from UDF, the rest from ISO 9660.
    {
        BuiltImage image = buildImage(disc());
        // Only the backup's entry is damaged, so the first lookup meets nothing wrong and is
        // answered from UDF. The backup's lookup then moves the reader to ISO 9660, and
        // VIDEO_TS.IFO, which UDF gave before, comes from there too, with the backup's damage as
        // the reason.
        image.damageTag("entry:VIDEO_TS/VIDEO_TS.BUP", TagDamage::kCrc);
        DiscImage reader(over(image));
        const Lookup ifo = reader.find(kIfoPath);
        expectFile(ifo, "VIDEO_TS/VIDEO_TS.IFO", kIfo, over(image));
        EXPECT_EQ(ifo.fileSystem, FileSystem::kUdf);
        EXPECT_TRUE(ifo.udfProblem.empty());
        for (const auto& [path, wanted] : {std::pair<Path, Bytes>{kBupPath, kBup}, {kIfoPath, kIfo}}) {
            const Lookup lookup = reader.find(path);
            expectFile(lookup, "VIDEO_TS/" + path.back(), wanted, over(image));
            EXPECT_EQ(lookup.fileSystem, FileSystem::kIso9660);
            EXPECT_EQ(lookup.udfProblem, "the CRC of the file entry of VIDEO_TS/VIDEO_TS.BUP does not match");
        }
    }

    // Both sides fail: the UDF side's reason.
    struct Failing {
        std::string what;
        ImageOptions options;
        std::function<void(BuiltImage&)> change;
        Path path;
        std::string problem;
    };
    ImageOptions loop;
    // On an image with both file systems the loop is put into each of them, so falling back meets
    // the same fault again.
    loop.directoryLoop = true;
    const std::vector<Failing> failing = {
        {"a folder recorded as the root in both", loop, nullptr, kIfoPath,
         "the directory VIDEO_TS contains itself or a directory above it"},
        {"the ISO 9660 volume's block size too", {},
         [](BuiltImage& image) {
             // The UDF side fails at its anchor. Byte 128 of the primary volume descriptor is the
             // low-byte-first copy of the block size, and with 512 there the ISO 9660 side cannot
             // serve either. The message must be the anchor's, as the side that is preferred gives
             // the reason.
             image.damageTag("anchor", TagDamage::kCrc);
             image.patchLE(image.at("primary") + 128, 512, 2);
         },
         kIfoPath, "the CRC of the anchor volume descriptor does not match"},
        {"the ISO 9660 record too", {},
         [](BuiltImage& image) {
             image.damageTag("entry:VIDEO_TS", TagDamage::kChecksum);
             // Byte 32 is the name's length, and 200 is more than the record holds, so the
             // fallback stops at the very file it was to give.
             image.patchLE(image.at("record:VIDEO_TS/VIDEO_TS.IFO") + 32, 200, 1);
         },
         kIfoPath, "the checksum of the file entry of VIDEO_TS does not match"},
    };
    for (const Failing& item : failing) {
        SCOPED_TRACE(item.what);
        BuiltImage image = buildImage(disc(), item.options);
        if (item.change) item.change(image);
        const Lookup lookup = DiscImage(over(image)).find(item.path);
        EXPECT_EQ(lookup.outcome, Outcome::kDamaged);
        EXPECT_EQ(lookup.problem, item.problem);
        EXPECT_EQ(lookup.fileSystem, FileSystem::kUdf);
        EXPECT_TRUE(lookup.udfProblem.empty());
    }

    // A sound UDF side without VIDEO_TS is the answer, whatever ISO 9660 holds.
    ImageOptions renamed;
    // Code 8 makes this a name that can be read, VIDEO_TX. Unlike a name in no known form it
    // leaves no doubt that UDF has no VIDEO_TS, so the lookup must say so and not turn to ISO
    // 9660, where the folder still has its old name.
    renamed.recordedNames = {{"VIDEO_TS", {8, 'V', 'I', 'D', 'E', 'O', '_', 'T', 'X'}}};
    const BuiltImage image = buildImage(disc(), renamed);
    const Lookup lookup = DiscImage(over(image)).find(kIfoPath);
    EXPECT_EQ(lookup.outcome, Outcome::kNoSuchFile);
    EXPECT_EQ(lookup.fileSystem, FileSystem::kUdf);
    EXPECT_TRUE(lookup.udfProblem.empty());
}

// The volume's name: the UDF logical volume identifier where UDF is read,
// the ISO 9660 volume identifier without its padding where only that is.
TEST(DiscImage, NamesTheVolumeFromTheFileSystemItReads) {
    BuiltImage named = buildImage(disc());
    Bytes identifier(128, 0);  // a dstring: compression 8, the name, its length in the last byte
    const std::string name = "MOVIE NIGHT";
    identifier[0] = 8;
    std::copy(name.begin(), name.end(), identifier.begin() + 1);
    // The length in the last byte counts the compression code too: 11 letters and 1 make 12.
    identifier[127] = static_cast<uint8_t>(name.size() + 1);
    // The identifier fills bytes 84 to 211 of the logical volume descriptor, right before the
    // block size at 212. The main sequence is the one read first, so its copy is the one to name;
    // without the reseal its CRC would fail and the reserve sequence, which has no such name,
    // would be used.
    named.patch(named.at("main logical volume") + 84, identifier);
    named.reseal("main logical volume");
    struct Case {
        const char* what;
        BuiltImage image;
        std::string name;
    };
    // The image named in its logical volume has an ISO 9660 side as well, called otherwise, so the
    // first case also shows that the UDF name wins. A UDF volume without a name gives an empty
    // string.
    const std::vector<Case> cases = {
        {"UDF naming its logical volume", named, name},
        {"UDF naming none", buildImage(disc(), udfAlone()), ""},
        {"ISO 9660 alone", buildImage(disc(), iso9660Alone()), "TESTDISC"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        DiscImage reader(over(item.image));
        // The lookup comes first, because it is what makes the reader read the volume's
        // descriptors.
        EXPECT_EQ(reader.find(kIfoPath).outcome, Outcome::kFound);
        EXPECT_EQ(reader.volumeName(), item.name);
    }
}

// Where the volume ends as its file systems record it, the larger of the
// two on a bridge image, whichever side is read: what a cut image is told by.
TEST(DiscImage, RecordsWhereTheVolumeEnds) {
    const BuiltImage both = buildImage(disc());
    // The builder's volumes end where its images do, so the size in sectors is the value expected
    // of an unaltered image.
    const uint64_t end = both.size / kSectorBytes;
    BuiltImage longerIso = both;
    longerIso.patchBoth32(longerIso.at("primary") + 80, static_cast<uint32_t>(end + 100));
    BuiltImage longerPartition = both;
    // Byte 192 of the partition descriptor is the partition's length in blocks, counted from
    // sector 257. To end at sector end + 50 the length must be end + 50 - 257.
    longerPartition.patchLE(longerPartition.at("main partition") + 192, end + 50 - 257, 4);
    longerPartition.reseal("main partition");
    // Made from the image whose ISO 9660 volume is 100 sectors longer. The damage sends the lookup
    // to ISO 9660, and the end recorded there must still be told.
    BuiltImage udfDamaged = longerIso;
    udfDamaged.damageTag("entry:VIDEO_TS", TagDamage::kCrc);
    BuiltImage copiesDiffer = buildImage(disc(), iso9660Alone());
    copiesDiffer.patchLE(copiesDiffer.at("primary") + 84, end + 9, 4);  // the big-endian copy only
    struct Case {
        const char* what;
        const BuiltImage* image;
        uint64_t recorded;
    };
    const BuiltImage udf = buildImage(disc(), udfAlone());
    const BuiltImage iso = buildImage(disc(), iso9660Alone());
    // An image of no bytes at all, for which there is nothing to record and the answer stays 0.
    const BuiltImage zeros;
    for (const Case& item : {Case{"UDF alone", &udf, udf.size / kSectorBytes}, Case{"ISO 9660 alone", &iso, iso.size / kSectorBytes},
                             Case{"both", &both, end}, Case{"a longer ISO 9660 volume", &longerIso, end + 100},
                             Case{"a longer UDF partition", &longerPartition, end + 50},
                             Case{"ISO 9660 read for damaged UDF", &udfDamaged, end + 100},
                             Case{"a volume size whose copies differ", &copiesDiffer, 0}, Case{"no image", &zeros, 0}}) {
        SCOPED_TRACE(item.what);
        DiscImage reader(over(*item.image));
        // Nothing is read when a reader is made, so before the first lookup the end is not known
        // and 0 stands for that.
        EXPECT_EQ(reader.recordedSectors(), 0u);
        reader.find(kIfoPath);
        EXPECT_EQ(reader.recordedSectors(), item.recorded);
    }
}

TEST(DiscImage, TellsAMissingFileFromAMediumWithoutImage) {
    const BuiltImage both = buildImage(disc());
    const BuiltImage isoOnly = buildImage(disc(), iso9660Alone());
    struct Missing {
        const BuiltImage* image;
        Path path;
        FileSystem fileSystem;
    };
    // None of these is damage: the images are sound and the path leads to no file. A folder asked
    // for as a file, a path that goes on through a file and an empty path all count as
    // kNoSuchFile, in both file systems.
    const std::vector<Missing> missing = {
        {&both, {"VIDEO_TS", "VTS_01_0.IFO"}, FileSystem::kUdf},
        {&both, {"VIDEO", "VIDEO_TS.IFO"}, FileSystem::kUdf},
        {&both, {"VIDEO_TS"}, FileSystem::kUdf},                           // a folder, not a file
        {&both, {"VIDEO_TS", "VIDEO_TS.IFO", "X"}, FileSystem::kUdf},      // through a file
        {&both, {}, FileSystem::kUdf},
        {&isoOnly, {"VIDEO_TS", "VTS_01_0.IFO"}, FileSystem::kIso9660},
        {&isoOnly, {"VIDEO_TS"}, FileSystem::kIso9660},
        {&isoOnly, {"AUDIO_TS", "README.TXT", "X"}, FileSystem::kIso9660},
    };
    for (const Missing& item : missing) {
        SCOPED_TRACE(::testing::PrintToString(item.path));
        DiscImage reader(over(*item.image));
        const Lookup lookup = reader.find(item.path);
        EXPECT_EQ(lookup.outcome, Outcome::kNoSuchFile) << lookup.problem;
        // The file system is given although no file was found, which tells this answer from
        // kNotAnImage, where it is kNone.
        EXPECT_EQ(lookup.fileSystem, item.fileSystem);
        // The same reader still finds what is there.
        expectFile(reader.find(kIfoPath), "VIDEO_TS/VIDEO_TS.IFO", kIfo, over(*item.image));
    }

    BuiltImage noNsr = buildImage(disc(), udfAlone());
    // Sector 17 is the second of the recognition sequence, and its identifier starts at byte 1,
    // after the type byte. Overwriting NSR leaves the start and end marks in place but nothing
    // that announces UDF.
    noNsr.patch(17 * kSectorBytes + 1, {'X', 'X', 'X'});  // BEA01 and TEA01 with nothing between
    const BuiltImage empty;
    BuiltImage text;
    // 40,000 bytes reach past sector 16, which starts at byte 32,768, so the reader does find
    // bytes where the descriptors would be and has to see that they are none.
    text.pieces[0] = Bytes(40000, 'x');
    text.size = 40000;
    BuiltImage zeros;
    // 1 MiB is 512 sectors, so sector 16 and sector 256, where the anchor would be, both exist and
    // hold only zeros.
    zeros.size = 1 << 20;
    for (const BuiltImage* image : std::vector<const BuiltImage*>{&noNsr, &empty, &text, &zeros}) {
        DiscImage reader(over(*image));
        const Lookup lookup = reader.find(kIfoPath);
        EXPECT_EQ(lookup.outcome, Outcome::kNotAnImage) << lookup.problem;
        EXPECT_EQ(lookup.fileSystem, FileSystem::kNone);
    }
}

TEST(DiscImage, ReadsPastFourGib) {
    for (const FileSystems systems : {FileSystems::kUdfAndIso9660, FileSystems::kIso9660}) {
        ImageOptions options;
        options.fileSystems = systems;
        // The files' data lies past 5 GiB. A sector number there, 2,621,443 for this offset, still
        // fits 32 bits, but the byte position does not: computed in 32 bits it would wrap to a
        // little over 1 GiB and give other bytes.
        options.beyond = 5 * kGiB + 3 * kSectorBytes;
        const BuiltImage image = buildImage(disc(), options);
        ASSERT_GT(image.size, 5 * kGiB);
        DiscImage reader(over(image));
        const Lookup lookup = reader.find(kIfoPath);
        expectFile(lookup, "VIDEO_TS/VIDEO_TS.IFO", kIfo, over(image));
        // An ASSERT, since the next lines index the first extent.
        ASSERT_EQ(lookup.file.extents.size(), 1u);
        EXPECT_EQ(lookup.file.extents[0].position, image.at("data:VIDEO_TS/VIDEO_TS.IFO"));
        EXPECT_GE(lookup.file.extents[0].position, 5 * kGiB);
        expectFile(reader.find(kBupPath), "VIDEO_TS/VIDEO_TS.BUP", kBup, over(image));
    }
}

// What a read can do wrong: report an error, report the end, deliver a part, or throw. The first
// two and the last may cost the lookup its file, a part may not.
enum class ReadFault { kFail, kEnd, kShort, kThrow };

// More reads, or allocations, than two lookups in these images make.
constexpr int kReadSweepBound = 1000;
constexpr int kAllocationSweepBound = 100000;

// The image, with one read, the `failAt`-th, failing as `fault` says.
struct FaultyMedium {
    // Stands in front of the image and counts the reads from 1, so a `failAt` of 0 would fail
    // none. `injected` tells whether the read chosen was ever made.
    const BuiltImage& image;
    ReadFault fault;
    int failAt;
    int calls = 0;
    bool injected = false;

    int64_t read(uint64_t position, void* buffer, std::size_t count) {
        // Only the one read fails. Those before and after it go to the image, so what a lookup
        // does after the failure is tested against a sound medium.
        if (++calls != failAt) return image.read(position, buffer, count);
        injected = true;
        switch (fault) {
            case ReadFault::kFail: return -1;
            case ReadFault::kEnd: return 0;
            // At least one byte is asked for, because 0 would mean the end. For a sector of 2048
            // bytes it is 682, and the reader has to ask for the rest.
            case ReadFault::kShort: return image.read(position, buffer, std::max<std::size_t>(1, count / 3));
            case ReadFault::kThrow: throw std::bad_alloc();  // what an allocation failure at that point raises
        }
        return -1;
    }
};

TEST(DiscImage, AFailingReadGivesTheFileOrDamageNeverAnotherFile) {
    ImageOptions chained = udfAlone();
    chained.chained = "VIDEO_TS/VIDEO_TS.IFO";
    // The third layout takes the ways through UDF that the first does not: the names of VIDEO_TS
    // out of its entry and the extents of the file through a chain.
    chained.embedded = "VIDEO_TS";
    const std::vector<ImageOptions> layouts = {{}, iso9660Alone(), chained};
    for (const ImageOptions& options : layouts) {
        const BuiltImage image = buildImage(disc(), options);
        for (const ReadFault fault : {ReadFault::kFail, ReadFault::kEnd, ReadFault::kShort, ReadFault::kThrow}) {
            const std::pair<Path, Bytes> wanted[] = {{kIfoPath, kIfo}, {kBupPath, kBup}};
            // Whether a lookup that did not find its file is damage to check.
            const auto damage = [fault](const Lookup& lookup) {
                // A short read is no excuse: its lookups are never counted as damage, so they go
                // on to expectFile and must have found the file.
                return lookup.outcome != Outcome::kFound && fault != ReadFault::kShort;
            };
            struct Run {
                std::vector<Lookup> lookups;  // of the files wanted, in turn
                std::optional<Lookup> again;  // VIDEO_TS.IFO looked up once more after damage
                bool injected;
            };
            sweepFaults(
                "faulted as " + std::to_string(static_cast<int>(fault)) + ": read",
                [&](int failAt) {
                    // A medium and a reader of its own for each run, so that the count of reads
                    // starts again and nothing the last run had read is reused.
                    FaultyMedium medium{image, fault, failAt};
                    DiscImage reader([&medium](uint64_t position, void* buffer, std::size_t count) {
                        return medium.read(position, buffer, count);
                    });
                    Run run{{}, std::nullopt, false};
                    for (const auto& file : wanted) run.lookups.push_back(reader.find(file.first));
                    // A failure once leaves nothing behind that spoils the next lookup.
                    if (fault != ReadFault::kEnd && std::any_of(run.lookups.begin(), run.lookups.end(), damage)) {
                        run.again = reader.find(kIfoPath);
                    }
                    run.injected = medium.injected;
                    return run;
                },
                [](const Run& run) { return run.injected; },
                [&](int, const Run& run) {
                    for (std::size_t i = 0; i < run.lookups.size(); ++i) {
                        const Lookup& lookup = run.lookups[i];
                        const auto& [path, bytes] = wanted[i];
                        if (!damage(lookup)) {
                            // The file system is not checked here. On the image with both, a
                            // failure on the UDF side may be answered from ISO 9660, and either is
                            // right as long as the bytes are.
                            expectFile(lookup, "VIDEO_TS/" + path.back(), bytes, over(image));
                            continue;
                        }
                        // An end met where the descriptors are looked for cannot be told from a
                        // medium too short to hold an image, so this outcome is allowed for an
                        // early end and for no other fault.
                        if (fault == ReadFault::kEnd && lookup.outcome == Outcome::kNotAnImage) continue;
                        EXPECT_EQ(lookup.outcome, Outcome::kDamaged);
                        EXPECT_FALSE(lookup.problem.empty());
                        // The exception passes from the read through the reader, and find must
                        // turn it into an outcome with this text and not let it reach the caller.
                        if (fault == ReadFault::kThrow) {
                            EXPECT_EQ(lookup.problem, "out of memory");
                        }
                    }
                    if (run.again) {
                        expectFile(*run.again, "VIDEO_TS/VIDEO_TS.IFO", kIfo, over(image));
                    }
                },
                kReadSweepBound);
        }
    }
}

// Where operator new reaches the wrapped allocator (the static Windows
// builds), every allocation of two lookups fails in turn; the reader and
// what it gave, gone afterwards, leave nothing allocated.
TEST(DiscImage, AFailedAllocationIsDamage) {
    const BuiltImage image = buildImage(disc());
    // The C++ runtime keeps what it allocates for a process's first exception.
    try {
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    struct Run {
        Lookup ifo;
        Lookup bup;
        bool injected;
        int stillAllocated;  // once the reader and its lookups are gone
    };
    sweepFaults(
        "allocation",
        [&](int failAt) {
            Run run{{}, {}, false, 0};
            // Counting starts here, after the Run was made and before the reader is, and ends at
            // stop().
            AllocationFaults faults(failAt);
            {
                DiscImage reader(over(image));
                const Lookup ifo = reader.find(kIfoPath);
                const Lookup bup = reader.find(kBupPath);
                faults.stop();
                run.ifo = ifo;  // copied disarmed: the copies are not counted
                run.bup = bup;
            }
            run.injected = faults.injected();
            run.stillAllocated = faults.stillAllocated();
            return run;
        },
        [](const Run& run) { return run.injected; },
        [&](int, const Run& run) {
            // The pairs hold references, not copies, so that the address of `wanted` can tell
            // below which file is meant.
            for (const auto& [lookup, wanted] : {std::pair<const Lookup&, const Bytes&>{run.ifo, kIfo}, {run.bup, kBup}}) {
                if (lookup.outcome == Outcome::kFound) {
                    expectFile(lookup, &wanted == &kIfo ? "VIDEO_TS/VIDEO_TS.IFO" : "VIDEO_TS/VIDEO_TS.BUP", wanted, over(image));
                } else {
                    // A failed allocation may still end in a file found, for instance from the ISO
                    // 9660 side. If it does not, the reason must be this one and no claim about
                    // the image.
                    EXPECT_EQ(lookup.problem, "out of memory");
                }
            }
            // The run whose `failAt` lies past the last allocation has no failure in it, and there
            // both files have to be found.
            if (!run.injected) {
                EXPECT_EQ(run.ifo.outcome, Outcome::kFound);
                EXPECT_EQ(run.bup.outcome, Outcome::kFound);
            }
            EXPECT_EQ(run.stillAllocated, 0);
        },
        kAllocationSweepBound);
}

TEST(DiscImage, AMediumThatDeliversAFewBytesAtATime) {
    const BuiltImage image = buildImage(disc());
    int calls = 0;
    DiscImage reader([&](uint64_t position, void* buffer, std::size_t count) {
        ++calls;
        // 509 does not divide a sector: 2048 bytes come as four pieces of 509 and one of 12, so a
        // structure is split at places that fit none of its fields.
        return image.read(position, buffer, std::min<std::size_t>(count, 509));
    });
    expectFile(reader.find(kIfoPath), "VIDEO_TS/VIDEO_TS.IFO", kIfo, over(image));
    EXPECT_GT(calls, 50);  // every sector came in pieces
}

// ---- Image files that genisoimage and make_images wrote ----

std::string imagePath(const std::string& name) { return (fs::path(TITLEMAP_IMAGES_DIR) / name).string(); }

// An image file, read as a drive would be, each read noted as (sector, bytes).
class ImageFile {
public:
    // The functions that reader() gives hold a pointer to this object, so it must stay where it is
    // and outlive every DiscImage that reads through it.
    explicit ImageFile(const std::string& path) : in_(path, std::ios::binary) {}
    bool open() const { return in_.is_open(); }
    ReadAt reader() {
        return [this](uint64_t position, void* buffer, std::size_t count) -> int64_t {
            // A read that does not start on a sector is noted with 0 bytes. No expected list has
            // such an entry, so it fails the comparison, as a drive gives whole sectors only.
            reads.emplace_back(position / kSectorBytes, position % kSectorBytes == 0 ? count : 0);
            // A read that met the file's end leaves the stream in a failed state, in which the
            // next seek would fail too. Clearing it first keeps one such read from spoiling the
            // later ones.
            in_.clear();
            in_.seekg(static_cast<std::streamoff>(position));
            if (!in_) return -1;
            in_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
            // The count may be less than was asked for, and is 0 at the end of the file, which the
            // reader takes as the end of the image.
            return static_cast<int64_t>(in_.gcount());
        };
    }
    std::vector<std::pair<uint64_t, std::size_t>> reads;

private:
    std::ifstream in_;
};

class GenisoimageImage : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test's body from running, so a machine without the images
        // reports these tests as skipped and not as failed.
        if (!fs::exists(TITLEMAP_IMAGES_DIR)) GTEST_SKIP() << "no disc images at " << TITLEMAP_IMAGES_DIR;
    }
};

// Every file of `folder` from the image, through the lookup's extents.
void expectFolderInImage(const std::string& imageName, const fs::path& folder, FileSystem fileSystem) {
    ImageFile file(imagePath(imageName));
    ASSERT_TRUE(file.open()) << imageName;
    // The reader and the comparison below each get a function from the same ImageFile. They can
    // share its stream because each read seeks to its own position first.
    DiscImage reader(file.reader());
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(imageName + ": " + name);
        const Lookup lookup = reader.find({"VIDEO_TS", name});
        EXPECT_EQ(lookup.fileSystem, fileSystem);
        expectFile(lookup, "VIDEO_TS/" + name, readFileBytes(entry.path().string()), file.reader());
        ++files;
    }
    // Without this an empty folder would pass, as the loop would have compared nothing.
    EXPECT_GT(files, 1);
}

TEST_F(GenisoimageImage, HoldsTheSampleDiscsFiles) {
    const fs::path sample = fs::path(TITLEMAP_SAMPLE_DIR) / "VIDEO_TS";
    expectFolderInImage("sample-dvd.iso", sample, FileSystem::kUdf);
    expectFolderInImage("sample-iso9660.iso", sample, FileSystem::kIso9660);
}

TEST_F(GenisoimageImage, ReadsTheSectorsTheLookupsNeedInFewReads) {
    using Reads = std::vector<std::pair<uint64_t, std::size_t>>;
    // The reads of the first lookup and then those that the second adds, as (sector, bytes) and in
    // the order made. An empty second list means that the backup is found from what the first
    // lookup had already read.
    struct Expected {
        const char* image;
        Reads first;   // VIDEO_TS.IFO
        Reads second;  // VIDEO_TS.BUP, after it
    };
    const std::vector<Expected> all = {
        // The recognition area in one read (six sectors, up to NSR02 and
        // past it), the anchor with the nine sectors after it (the file set,
        // the root's entry and identifiers, VIDEO_TS's, the file's entry and
        // the backup's), and the main sequence's extent (16 sectors).
        {"sample-dvd.iso", {{16, 6 * 2048}, {256, 10 * 2048}, {32, 16 * 2048}}, {}},
        // The volume descriptors and the sector after them, in the same one
        // read, the root, VIDEO_TS; the backup's record is in the directory already read.
        {"sample-iso9660.iso", {{16, 6 * 2048}, {23, 2048}, {24, 2048}}, {}},
    };
    for (const Expected& expected : all) {
        SCOPED_TRACE(expected.image);
        ImageFile file(imagePath(expected.image));
        ASSERT_TRUE(file.open());
        DiscImage reader(file.reader());
        ASSERT_EQ(reader.find(kIfoPath).outcome, Outcome::kFound);
        EXPECT_EQ(file.reads, expected.first);
        // Cleared in between, so that what is left afterwards was read for the backup alone.
        file.reads.clear();
        ASSERT_EQ(reader.find(kBupPath).outcome, Outcome::kFound);
        EXPECT_EQ(file.reads, expected.second);
    }
}

// The entries of a folder's files read ahead in runs of nearby sectors;
// the lookups then read nothing and find what a lookup alone finds. Under
// ISO 9660 nothing is read ahead. A failed read ahead is damage to the
// lookups it served, which a bridge image's ISO 9660 side then serves.
TEST_F(GenisoimageImage, ReadsFileEntriesAheadInFewReads) {
    // The names are not in the order of the disc, and one of them does not exist, which must
    // neither cost a read nor disturb the others.
    const std::vector<std::string> names = {"VTS_02_0.IFO", "VTS_01_0.IFO", "VIDEO_TS.BUP", "NO_SUCH.IFO"};
    for (const char* imageName : {"sample-dvd.iso", "sample-iso9660.iso"}) {
        SCOPED_TRACE(imageName);
        ImageFile file(imagePath(imageName));
        ASSERT_TRUE(file.open());
        DiscImage reader(file.reader());
        // This lookup reads the directory, so that what readEntriesAhead reads later are file
        // entries only.
        ASSERT_EQ(reader.find(kIfoPath).outcome, Outcome::kFound);
        // Each entry alone, through a reader of its own: where it lies.
        std::vector<uint64_t> entries;
        for (const std::string& name : names) {
            ImageFile alone(imagePath(imageName));
            DiscImage own(alone.reader());
            own.find(kIfoPath);
            // The reads of the first lookup are dropped, so only those made for this one name are
            // noted. A name whose entry was already read in passing adds nothing.
            alone.reads.clear();
            if (own.find({"VIDEO_TS", name}).outcome != Outcome::kFound) continue;
            for (const auto& read : alone.reads) entries.push_back(read.first);
        }
        std::sort(entries.begin(), entries.end());
        // Works out the reads expected. Sectors at most 5 apart belong to one run, and the gaps
        // between them are read along. Entries at 300, 303 and 320 would give a run of 4 sectors
        // from 300, 8192 bytes, and one of 2048 bytes at 320. With no entries, as for ISO 9660,
        // there are no runs and no read is allowed.
        std::vector<std::pair<uint64_t, std::size_t>> runs;
        for (std::size_t first = 0; first < entries.size();) {
            std::size_t last = first;
            while (last + 1 < entries.size() && entries[last + 1] - entries[last] <= 5) ++last;
            runs.emplace_back(entries[first], (entries[last] - entries[first] + 1) * 2048);
            first = last + 1;
        }
        file.reads.clear();
        reader.readEntriesAhead({"VIDEO_TS"}, names);
        EXPECT_EQ(file.reads, runs);
        EXPECT_LT(file.reads.size(), 3u);
        file.reads.clear();
        for (const std::string& name : names) {
            ImageFile alone(imagePath(imageName));
            DiscImage own(alone.reader());
            // The answer to compare with comes from a new reader that has read nothing ahead, so
            // reading ahead may change how many reads there are but not what is found.
            const Lookup expected = own.find({"VIDEO_TS", name});
            const Lookup found = reader.find({"VIDEO_TS", name});
            EXPECT_EQ(found.outcome, expected.outcome) << name;
            EXPECT_EQ(found.file.length, expected.file.length) << name;
            // Stops the test if the counts differ, since the loop below indexes both lists by the
            // same number.
            ASSERT_EQ(found.file.extents.size(), expected.file.extents.size()) << name;
            for (std::size_t i = 0; i < found.file.extents.size(); ++i) {
                EXPECT_EQ(found.file.extents[i].position, expected.file.extents[i].position) << name;
            }
        }
        // Covers all the names, the missing one included: that it is missing must be known from
        // the directory already read.
        EXPECT_TRUE(file.reads.empty());
    }
    // The read ahead failing: the bridge image's lookups come from its ISO 9660 side.
    ImageFile file(imagePath("sample-dvd.iso"));
    // With `failAt` at 0 no read fails, because the count is raised before it is compared. Once
    // the first lookup is done it is set to the next read: after three reads, to 4.
    int calls = 0, failAt = 0;
    ReadAt read = file.reader();
    DiscImage reader([&](uint64_t position, void* buffer, std::size_t count) -> int64_t {
        return ++calls == failAt ? -1 : read(position, buffer, count);
    });
    ASSERT_EQ(reader.find(kIfoPath).outcome, Outcome::kFound);
    failAt = calls + 1;
    // The failure is not reported by this call. It comes out in the lookup of the file whose entry
    // it was to bring, and there as the UDF side's problem.
    reader.readEntriesAhead({"VIDEO_TS"}, {"VTS_01_0.IFO"});
    const Lookup found = reader.find({"VIDEO_TS", "VTS_01_0.IFO"});
    ASSERT_EQ(found.outcome, Outcome::kFound);
    EXPECT_EQ(found.fileSystem, FileSystem::kIso9660);
    EXPECT_EQ(found.udfProblem, "reading the file entry of VIDEO_TS/VTS_01_0.IFO failed");
}

// genisoimage's volumes end where its images do: a sound image is never taken for a cut one.
TEST_F(GenisoimageImage, RecordsTheImagesOwnSize) {
    for (const char* image : {"sample-dvd.iso", "sample-iso9660.iso"}) {
        SCOPED_TRACE(image);
        ImageFile file(imagePath(image));
        ASSERT_TRUE(file.open());
        DiscImage reader(file.reader());
        ASSERT_EQ(reader.find(kIfoPath).outcome, Outcome::kFound);
        // The end recorded and the file's size must agree to the sector. A larger recorded end
        // would make a whole image look cut.
        EXPECT_EQ(reader.recordedSectors(), fs::file_size(imagePath(image)) / kSectorBytes);
    }
}

TEST_F(GenisoimageImage, MakeImagesWroteAFilePastFourGib) {
    ImageFile file(imagePath("past-4gib.iso"));
    ASSERT_TRUE(file.open());
    DiscImage reader(file.reader());
    const Lookup lookup = reader.find(kIfoPath);
    const Bytes wanted = readFileBytes((fs::path(TITLEMAP_SAMPLE_DIR) / "VIDEO_TS" / "VIDEO_TS.IFO").string());
    expectFile(lookup, "VIDEO_TS/VIDEO_TS.IFO", wanted, file.reader());
    // An ASSERT, since the next line indexes the first extent.
    ASSERT_FALSE(lookup.file.extents.empty());
    EXPECT_GT(lookup.file.extents[0].position, 4 * kGiB);
    EXPECT_GT(fs::file_size(imagePath("past-4gib.iso")), 4 * kGiB);
}

// Runs only where there are both real discs and the images made of them, and names the folder that
// lacks them when it skips.
class RealDiscImage : public ::testing::Test {
protected:
    void SetUp() override {
        discs = fixtureDiscs();
        if (discs.empty()) GTEST_SKIP() << "no real discs at " << realDiscsFolder().string();
        if (!fs::exists(TITLEMAP_IMAGES_DIR)) GTEST_SKIP() << "no disc images at " << TITLEMAP_IMAGES_DIR;
    }
    std::vector<fs::path> discs;
};

TEST_F(RealDiscImage, HoldsEachDiscsFiles) {
    for (const fs::path& disc : discs) {
        // The image of a disc has its folder's name with "-dvd.iso" added.
        expectFolderInImage(disc.filename().string() + "-dvd.iso", disc / "VIDEO_TS", FileSystem::kUdf);
    }
}

// The sums a descriptor tag carries, against their definitions computed the
// slow way: the builder makes its tags with the same calls, so only these
// hold them to the format.
std::uint16_t crcBitByBit(const unsigned char* data, std::size_t size) {
    // Starts at 0 and takes each byte from its highest bit, with the polynomial 0x1021. For the
    // single byte 0x01 the sum starts as 0x0100, seven shifts make it 0x8000, and the eighth
    // shifts the top bit out and leaves 0x1021.
    unsigned crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= unsigned{data[i]} << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000u) != 0 ? (crc << 1 ^ 0x1021u) & 0xFFFFu : crc << 1 & 0xFFFFu;
    }
    return static_cast<std::uint16_t>(crc);
}

TEST(DescriptorTag, CrcAndChecksumAgreeWithTheirDefinitionsAtEveryLength) {
    const std::string check = "123456789";
    // 0x31C3 is the well-known sum of these nine digits for this polynomial and start value. It
    // holds crcCcitt to a number from outside, so that a mistake shared with the slow version
    // would still show.
    EXPECT_EQ(bytes::crcCcitt(reinterpret_cast<const unsigned char*>(check.data()), check.size()), 0x31C3);
    std::vector<unsigned char> data(2048);
    // The term i >> 3 keeps the bytes from repeating every 256, as i * 131 alone would.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131 + (i >> 3) + 7);
    // Each length around the steps of eight, and a whole sector less its tag.
    for (const std::size_t length : {0, 1, 2, 7, 8, 9, 15, 16, 17, 23, 24, 25, 63, 64, 65, 2032, 2048}) {
        // Offset 3 makes the data start at an odd address, which matters to a sum taken in steps
        // of eight bytes.
        for (const std::size_t offset : {0, 3}) {
            // The whole buffer fits at offset 0 only; at offset 3 it would run past the end.
            if (offset + length > data.size()) continue;
            SCOPED_TRACE("length " + std::to_string(length) + " at " + std::to_string(offset));
            EXPECT_EQ(bytes::crcCcitt(data.data() + offset, length), crcBitByBit(data.data() + offset, length));
        }
    }
    for (const int fill : {0x00, 0x01, 0x80, 0xFF}) {
        std::vector<unsigned char> tag(bytes::kTagSize, static_cast<unsigned char>(fill));
        // Every third byte is raised by its own index, so that the bytes are not all alike and
        // leaving out the wrong one changes the sum. With the fill 0xFF, byte 3 becomes 258 - 256
        // = 2.
        for (std::size_t i = 0; i < tag.size(); i += 3) tag[i] = static_cast<unsigned char>(tag[i] + i);
        unsigned sum = 0;
        for (std::size_t i = 0; i < tag.size(); ++i) {
            // The checksum's own byte is not part of the sum, as it is where the result is stored.
            if (i != bytes::kTagChecksumOffset) sum += tag[i];
        }
        EXPECT_EQ(bytes::tagChecksum(tag.data()), static_cast<std::uint8_t>(sum & 0xFF)) << "fill " << fill;
    }
}

TEST(UnfilledBytes, KeepsWhatItHoldsAsItGrowsAndGivesTheValueAskedFor) {
    UnfilledBytes bytes;
    EXPECT_TRUE(bytes.empty());
    bytes.resize(3);
    std::memcpy(bytes.data(), "abc", 3);
    bytes.resize(70000);  // past its room: moved into a larger one
    ASSERT_EQ(bytes.size(), 70000u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "abc");
    // Shrinking leaves the third byte in memory, and growing again within the room does not fill
    // it, so the c comes back. A std::vector would give 0 there.
    bytes.resize(2);
    bytes.resize(3);  // within its room
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");

    // The copy has memory of its own: the x written to the original afterwards must not show in
    // it.
    const UnfilledBytes copy = bytes;
    bytes[0] = 'x';
    EXPECT_EQ(std::string(copy.begin(), copy.end()), "abc");
    UnfilledBytes moved = std::move(bytes);
    EXPECT_EQ(std::string(moved.begin(), moved.end()), "xbc");
    // A moved-from object has to say that it is empty, or it would claim bytes that now belong to
    // the other.
    EXPECT_EQ(bytes.size(), 0u);

    // Unlike resize, assign gives every byte the value asked for, the ones it had before included.
    // The constructor with a value does the same.
    moved.assign(5000, 0xAB);
    EXPECT_EQ(moved.size(), 5000u);
    EXPECT_TRUE(std::all_of(moved.begin(), moved.end(), [](std::uint8_t byte) { return byte == 0xAB; }));
    const UnfilledBytes zeros(40, 0);
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](std::uint8_t byte) { return byte == 0; }));
}

}  // namespace
