/*
 * Opens one fuzz-described disc image twice through dvdt_open_reader, once whole and once as its
 * map alone, and aborts at the first answer that contradicts another. The input becomes a
 * FuzzImage, which SparseImage serves to the library through the read callback, checking each
 * request as it arrives. Each open then has its status, titles, main title and problems compared,
 * is passed to the caller's extra check and is closed. Only the map's number pairs outlive the
 * disc, so that the two opens can be compared at the end.
 */
#include "dvdt_open_check.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <unistd.h>

#include "image_builder.h"

const char kFuzzImageName[] = "fuzz.iso";

// Aborts rather than returning, so code after a call may rely on `holds`; unlike assert, it stays
// in force when NDEBUG is defined.
void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

namespace {

// The builder gives a length of up to 2^32 sectors; a file beyond this
// costs the fuzzer nothing but makes no other image.
constexpr std::uint64_t kLargestImage = std::uint64_t{1} << 40;

bool validStatus(int status) {
    switch (status) {
    case DVDT_OK:
    case DVDT_NO_SUCH_PATH:
    case DVDT_NO_DISC:
    case DVDT_NOT_A_DISC:
    case DVDT_MAP_UNREADABLE:
    case DVDT_IMAGE_DAMAGED:
    case DVDT_DETAILS_INCOMPLETE:
    case DVDT_IMAGE_CUT: return true;
    default: return false;
    }
}

// The image's bytes as the builder's read gives them, zeros between its
// pieces, through dvdt_open_reader's callback.
struct SparseImage {
    const FuzzImage* image = nullptr;
    std::uint64_t size = 0;
    bool open = false;  // inside dvdt_open_reader

    static int DVDT_CALL read(void* context, std::uint64_t position, void* buffer, std::size_t length,
                              std::size_t* delivered) {
        const auto& sparse = *static_cast<const SparseImage*>(context);
        require(sparse.open, "a read after dvdt_open_reader returned");
        // The first half keeps the subtraction from wrapping below zero. With a size of 4096,
        // position 2048 allows a length up to 2048, while position 4096 is refused even for a
        // length of 0.
        require(position < sparse.size && length <= sparse.size - position, "a read past the image's length");
        const std::int64_t got = sparse.image->read(position, buffer, length);
        require(got == static_cast<std::int64_t>(length), "the builder's image read short inside its length");
        *delivered = length;
        return 0;
    }
};

// One title's typed calls against each other and the open's flags; its struct.
dvdt_title_info checkTitle(const dvdt_disc* disc, int index, bool mapOnly) {
    dvdt_title_info title{};
    title.size = sizeof title;
    require(dvdt_title(disc, index, &title) == DVDT_OK, "a title within the count refused");
    require(title.title == index + 1, "a title numbered otherwise");
    require(title.title_set >= 0 && title.title_set <= 255 && title.number_in_set >= 0 && title.number_in_set <= 255,
            "a map's number beyond a byte");
    // A known title under DVDT_MAP_ONLY enters this branch too, and the next check stops on it;
    // without that flag only unknown titles get here.
    if (mapOnly || !title.known) {
        require(!title.known, "a title known under DVDT_MAP_ONLY");
        require(mapOnly ? title.details_error == nullptr : title.details_error != nullptr,
                "an unknown title's reason, given or missing wrongly");
        require(title.chapters == 0 && title.audio_count == 0 && title.subtitle_count == 0,
                "an unknown title with lists");
        dvdt_chapter_info chapter{};
        chapter.size = sizeof chapter;
        require(dvdt_chapter(disc, index, 0, &chapter) == DVDT_BAD_ARGUMENT, "a chapter of an unknown title");
        return title;
    }
    require(title.details_error == nullptr, "a known title with a reason");
    // Runs one step past the end on purpose: with 3 chapters, calls 0 to 2 must succeed and call 3
    // must be refused. Comparing the two booleans catches a wrong answer in either direction. The
    // audio and subtitle loops work the same way.
    for (int chapter = 0; chapter <= title.chapters; ++chapter) {
        dvdt_chapter_info info{};
        info.size = sizeof info;
        require((dvdt_chapter(disc, index, chapter, &info) == DVDT_OK) == (chapter < title.chapters),
                "a chapter call that disagrees with the count");
    }
    for (int stream = 0; stream <= title.audio_count; ++stream) {
        dvdt_audio_info info{};
        info.size = sizeof info;
        require((dvdt_audio(disc, index, stream, &info) == DVDT_OK) == (stream < title.audio_count),
                "an audio call that disagrees with the count");
    }
    for (int stream = 0; stream <= title.subtitle_count; ++stream) {
        dvdt_subtitle_info info{};
        info.size = sizeof info;
        require((dvdt_subtitle(disc, index, stream, &info) == DVDT_OK) == (stream < title.subtitle_count),
                "a subtitle call that disagrees with the count");
    }
    return title;
}

// What one open gave: the map's rows (title set, number in set), where it gave a map.
struct MapRead {
    // Tells an open without a map from a map with no titles, since `rows` is empty in both cases.
    bool hasMap = false;
    std::vector<std::pair<int, int>> rows;
};

MapRead openAndCheck(SparseImage& image, unsigned flags, DiscCheck more) {
    dvdt_disc* disc = nullptr;
    dvdt_reader reader{};
    reader.size = sizeof reader;
    reader.context = &image;
    reader.length = image.size;
    reader.read = &SparseImage::read;
    // The flag is up only for the length of the call, so a callback made by any later query on the
    // disc trips the check in SparseImage::read.
    image.open = true;
    const int status = dvdt_open_reader(&reader, kFuzzImageName, flags, &disc);
    image.open = false;
    // An absurd table may want more memory than the fuzz builds give.
    if (status == DVDT_NO_MEMORY) {
        require(disc == nullptr, "a disc handed out with DVDT_NO_MEMORY");
        return {};
    }
    require(validStatus(status), "a status that the header does not give");
    require(disc != nullptr, "no disc handed out");
    require(dvdt_status(disc) == status, "dvdt_status not dvdt_open's");
    const int count = dvdt_title_count(disc);
    MapRead read;
    // The range test relies on the header numbering the failure statuses in one run, with no
    // status that comes with a map between these two ends.
    const bool failed = status >= DVDT_NO_SUCH_PATH && status <= DVDT_IMAGE_DAMAGED;
    if (failed) {
        require(dvdt_error(disc) != nullptr, "a failure without its error");
        require(count == 0, "a failure with titles");
    } else {
        require(dvdt_error(disc) == nullptr, "an error on a disc with its map");
        // Has to precede the reserve below, where a negative count cast to size_t would become a
        // huge request.
        require(count >= 0 && count <= 512, "a title count beyond the map's");
        read.rows.reserve(static_cast<std::size_t>(count));
        for (int index = 0; index < count; ++index) {
            const dvdt_title_info title = checkTitle(disc, index, flags == DVDT_MAP_ONLY);
            read.rows.emplace_back(title.title_set, title.number_in_set);
        }
        dvdt_title_info past{};
        past.size = sizeof past;
        // Indexes start at 0, so `count` is the first one past the end; on a map with no titles
        // this asks for index 0.
        require(dvdt_title(disc, count, &past) == DVDT_BAD_ARGUMENT, "a title past the count given");
        read.hasMap = true;
    }
    const int main = dvdt_main_title(disc);
    // The main title is numbered from 1 like title.title, so `count` itself is valid; 0 is always
    // accepted and is the one value allowed under DVDT_MAP_ONLY.
    require(main >= 0 && main <= count && (flags != DVDT_MAP_ONLY || main == 0), "a main title beyond the titles");
    for (int index = 0; index < dvdt_problem_count(disc); ++index) {
        int kind = -1;
        const char* message = nullptr;
        require(dvdt_problem(disc, index, &kind, &message) == DVDT_OK && message != nullptr, "a problem not given");
    }
    // Must run before dvdt_close, as the callback queries the disc.
    if (more != nullptr) more(disc, status, flags);
    dvdt_close(disc);
    return read;
}

}  // namespace

void fuzzDvdtOpen(const std::uint8_t* data, std::size_t size, DiscCheck more) {
    const FuzzImage built(data, size);
    SparseImage image;
    image.image = &built;
    image.size = built.size() < kLargestImage ? built.size() : kLargestImage;
    // The lowest free descriptor, before and after: one left open takes it.
    const int probe = dup(STDERR_FILENO);
    require(probe >= 0, "no descriptor to probe with");
    // Frees the number again before the opens, so that a leaked descriptor would occupy it: if the
    // probe got 3 and an open left 3 in use, the second dup returns a higher number and the
    // comparison fails.
    close(probe);
    const MapRead whole = openAndCheck(image, 0, more);
    const MapRead map = openAndCheck(image, DVDT_MAP_ONLY, more);
    const int after = dup(STDERR_FILENO);
    close(after);
    require(after == probe, "a descriptor left open");
    // The details are read after the map, from the same image.
    if (whole.hasMap && map.hasMap) require(whole.rows == map.rows, "two maps of one image");
}
