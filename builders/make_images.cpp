// Writes the builder's disc images of a disc's VIDEO_TS folder (the sample
// disc's) into a folder, for the tests that run dvdtitles on images:
//
//   make_images VIDEO_TS-FOLDER OUTPUT-FOLDER
//
// Their files' data lie in name order, so VIDEO_TS.BUP comes before
// VIDEO_TS.IFO.
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "image_builder.h"

namespace {

// Held in 64 bits because 4 * kGiB is 4294967296, one more than the largest 32-bit value.
constexpr uint64_t kGiB = uint64_t{1} << 30;

// A recipe runs when main calls it, not when the table below is set up. The name is also the
// image's file name in the output folder.
struct Made {
    const char* name;
    std::function<BuiltImage(const FileTree&)> make;
};

BuiltImage with(const FileTree& files, ImageOptions options) { return buildImage(files, options); }

// Returns fresh options on each call, so a recipe can change one more field without affecting the
// others.
ImageOptions udfAlone() {
    ImageOptions options;
    options.fileSystems = FileSystems::kUdf;
    return options;
}

const std::vector<Made> kImages = {
    {"udf-only.iso", [](const FileTree& files) { return with(files, udfAlone()); }},
    {"lower-case.iso",
     [](const FileTree& files) {
         ImageOptions options = udfAlone();
         options.lowerCase = true;
         return with(files, options);
     }},
    // VIDEO_TS.IFO is larger than a file entry can hold; the folder's
    // identifiers are embedded instead.
    {"embedded.iso",
     [](const FileTree& files) {
         ImageOptions options = udfAlone();
         options.embedded = "VIDEO_TS";
         return with(files, options);
     }},
    {"ad-chain.iso",
     [](const FileTree& files) {
         ImageOptions options = udfAlone();
         options.chained = "VIDEO_TS/VIDEO_TS.IFO";
         return with(files, options);
     }},
    {"loop.iso",
     [](const FileTree& files) {
         ImageOptions options = udfAlone();
         options.directoryLoop = true;
         return with(files, options);
     }},
    {"bad-tag.iso",
     [](const FileTree& files) {
         // The image is built whole first and then damaged in one place, found by its label rather
         // than by a byte offset.
         BuiltImage image = with(files, udfAlone());
         image.damageTag("entry:VIDEO_TS", TagDamage::kCrc);
         return image;
     }},
    // UDF beside ISO 9660, the UDF side damaged: read through ISO 9660.
    {"bridge-bad-udf.iso",
     [](const FileTree& files) {
         BuiltImage image = with(files, {});
         image.damageTag("entry:VIDEO_TS", TagDamage::kCrc);
         return image;
     }},
    {"partition-map.iso",
     [](const FileTree& files) {
         ImageOptions options = udfAlone();
         options.partitionMapType = 2;
         return with(files, options);
     }},
    {"reserve.iso",
     [](const FileTree& files) {
         BuiltImage image = with(files, udfAlone());
         // UDF keeps a main and a reserve sequence of volume descriptors. Only the main one's is
         // damaged here, which leaves the reserve to read from.
         image.damageTag("main logical volume", TagDamage::kCrc);
         return image;
     }},
    {"iso9660-only.iso",
     [](const FileTree& files) {
         ImageOptions options;
         options.fileSystems = FileSystems::kIso9660;
         return with(files, options);
     }},
    {"past-4gib.iso",
     [](const FileTree& files) {
         ImageOptions options;
         // The sum lies 64 sectors past 2^32, so a position there is lost if it is kept in 32
         // bits.
         options.beyond = 4 * kGiB + 64 * kSectorBytes;
         return with(files, options);
     }},
    {"cut-in-ifo.iso",
     [](const FileTree& files) {
         BuiltImage image = with(files, udfAlone());
         // The cut falls 100 bytes into the file's second sector, after its whole header block.
         // The backup's data lie earlier in the image, ahead of the cut.
         image.cut(image.at("data:VIDEO_TS/VIDEO_TS.IFO") + kSectorBytes + 100);
         return image;
     }},
    {"cut-in-both.iso",
     [](const FileTree& files) {
         BuiltImage image = with(files, udfAlone());
         // The same cut in the backup, which comes first, also takes the whole of VIDEO_TS.IFO, so
         // neither copy is complete.
         image.cut(image.at("data:VIDEO_TS/VIDEO_TS.BUP") + kSectorBytes + 100);
         return image;
     }},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_images VIDEO_TS-FOLDER OUTPUT-FOLDER\n");
        return 2;
    }
    try {
        const FileTree files = filesOf(argv[1], "VIDEO_TS");
        // Stops before an image is built from an empty tree.
        if (files.empty()) throw std::runtime_error(std::string("no files in ") + argv[1]);
        // The built image is a temporary, released before the next recipe runs. A failure ends the
        // loop, and images already written stay in the folder.
        for (const Made& made : kImages) made.make(files).write(std::string(argv[2]) + "/" + made.name);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_images: %s\n", error.what());
        return 1;
    }
    return 0;
}
