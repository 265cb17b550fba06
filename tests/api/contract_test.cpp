// libdvdtitles' contract as a host sees it through dvdtitles.h: what every
// call gives and refuses, each failing PATH's status with a JSON object
// that the typed calls agree with, and the shelf's walk.
#include "dvdtitles.h"
#include "work_folder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "disc/status.h"
#include "ifo_builder.h"
#include "title_set_builder.h"
#include "titlemap_version.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Both folders come in as macros, so the build and not this file decides where the sample and the
// images lie.
const fs::path kSample = TITLEMAP_SAMPLE_DIR;
const fs::path kImages = TITLEMAP_IMAGES_DIR;

// The generic form has forward slashes on every system. Copying through iterators compiles whether
// generic_u8string gives a std::string, as in C++17, or a std::u8string, as in C++20.
std::string utf8(const fs::path& path) {
    const auto text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// Binary mode keeps each line end as given. The stream is a temporary, so the file is written out
// and closed before the next statement runs.
void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// The sample disc copied to `folder`, for a test to damage.
fs::path sampleCopy(const fs::path& folder) {
    // A recursive copy creates `folder` itself but not the folders above it, so a caller with a
    // deeper target must create those first.
    fs::copy(kSample, folder, fs::copy_options::recursive);
    return folder;
}

// The cut leaves the header block whole, so the file still identifies itself as what it was, while
// every table, which starts at sector 1 or later, is gone. That is how a test gets a video manager
// without a readable title table.
void cutAfterFirstBlock(const fs::path& file) { fs::resize_file(file, 2048); }

// A disc handle that closes itself.
struct Disc {
    // The handle is read by tests even when status is not DVDT_OK: a PATH that fails still gives
    // one, holding its error, its problems and its JSON. Null is kept only until dvdt_open fills
    // it in.
    dvdt_disc* disc = nullptr;
    int status = DVDT_BAD_ARGUMENT;
    explicit Disc(const std::string& path, unsigned flags = 0) { status = dvdt_open(path.c_str(), flags, &disc); }
    // dvdt_close takes NULL, as NullsAreRefused shows, so no check is needed here.
    ~Disc() { dvdt_close(disc); }
    // A copy would close the same handle a second time, hence neither copying nor assigning.
    Disc(const Disc&) = delete;
    Disc& operator=(const Disc&) = delete;
};

// A JSON value as the header's NULL-or-text.
std::string textOf(const char* text) { return text != nullptr ? text : "(null)"; }
// A JSON null and a NULL pointer both become "(null)", so a single EXPECT_EQ can hold one against
// the other. A value that is neither null nor a string makes get throw, which fails the test.
std::string textOf(const Json& value) { return value.is_null() ? "(null)" : value.get<std::string>(); }
// The typed structs give 0 where the JSON has null for a number.
int numberOf(const Json& value) { return value.is_null() ? 0 : value.get<int>(); }
std::uint64_t millisecondsOf(const Json& seconds) {
    return static_cast<std::uint64_t>(seconds.get<double>() * 1000 + 0.5);
}
// A key left out and a key set to null count the same. The contains check has to come first,
// because operator[] on a const object requires the key to exist.
std::string textOrNull(const Json& object, const char* key) {
    return object.contains(key) && !object[key].is_null() ? object[key].get<std::string>() : "(null)";
}

// What dvdt_disc_info gives agrees with the disc's JSON.
void expectInfoAgreesWithJson(const dvdt_disc* disc, const Json& object) {
    // The word struct is needed here: a function has the same name and would otherwise hide the
    // type.
    struct dvdt_disc_info info;
    // The caller states the size of its struct before each call; the library refuses one that is
    // too small and then writes nothing, which BadIndicesAndShortSizesChangeNothing checks.
    info.size = sizeof info;
    ASSERT_EQ(dvdt_disc_info(disc, &info), DVDT_OK);
    EXPECT_EQ(textOf(info.image), textOrNull(object, "image"));
    EXPECT_EQ(textOf(info.file), textOrNull(object, "file"));
    // The JSON may leave the backup key out, which stands for false.
    EXPECT_EQ(info.backup, object.value("backup", false) ? 1 : 0);
    EXPECT_EQ(textOf(info.file_system), textOrNull(object, "fileSystem"));
    EXPECT_EQ(textOf(info.provider_id), textOrNull(object, "providerId"));
    EXPECT_EQ(textOf(info.main_title_unknown), textOrNull(object, "mainTitleUnknown"));
    const bool regions = object.contains("regions") && !object["regions"].is_null();
    EXPECT_EQ(info.regions_known, regions ? 1 : 0);
    std::uint32_t mask = 0;
    if (regions) {
        // Region n is bit n - 1: region 1 gives 1, region 8 gives 0x80, and all eight together
        // 0xFF.
        for (const Json& region : object["regions"]) mask |= 1u << (region.get<int>() - 1);
    }
    EXPECT_EQ(info.regions, mask);
    // The presence of the imageCut key is the flag itself; without it both sector counts must be
    // 0.
    EXPECT_EQ(info.image_cut, object.contains("imageCut") ? 1 : 0);
    EXPECT_EQ(info.image_sectors, object.contains("imageCut") ? object["imageCut"]["sectors"].get<std::uint64_t>() : 0u);
    EXPECT_EQ(info.recorded_sectors,
              object.contains("imageCut") ? object["imageCut"]["recorded"].get<std::uint64_t>() : 0u);
}

// Everything the typed calls give agrees with the disc's JSON.
void expectAgreesWithJson(const dvdt_disc* disc) {
    // The one check that the other tests share: it parses the handle's own JSON and asks the typed
    // calls for the same facts. It works for a disc that was read, for a map alone and for a
    // failed PATH, and so it branches on which keys the object has.
    const char* text = dvdt_json(disc);
    ASSERT_NE(text, nullptr);
    const Json object = Json::parse(text);
    EXPECT_EQ(dvdt_status(disc), object.at("status").get<int>());
    expectInfoAgreesWithJson(disc, object);
    // A failed PATH answers the typed calls with empty values: no title, no main title, and a
    // label that is "" and not NULL. The title checks further down do not apply to it, so the
    // helper returns.
    if (object.contains("error")) {
        EXPECT_EQ(textOf(dvdt_error(disc)), object["error"].get<std::string>());
        EXPECT_EQ(dvdt_title_count(disc), 0);
        EXPECT_EQ(dvdt_main_title(disc), 0);
        EXPECT_STREQ(dvdt_label(disc), "");
        return;
    }
    EXPECT_EQ(dvdt_error(disc), nullptr);
    EXPECT_EQ(dvdt_label(disc), object.value("label", std::string()));
    // The key is absent for a map alone and may be null when no main title is known; the call
    // gives 0 for both.
    EXPECT_EQ(dvdt_main_title(disc), object.contains("mainTitle") ? numberOf(object["mainTitle"]) : 0);
    const Json& titles = object.at("titles");
    // Fatal on purpose: the loop uses the typed call's count to index the JSON array.
    ASSERT_EQ(dvdt_title_count(disc), static_cast<int>(titles.size()));
    for (int i = 0; i < dvdt_title_count(disc); ++i) {
        SCOPED_TRACE("title " + std::to_string(i + 1));
        // Indices count from 0 and title numbers from 1, so index 2 is title 3.
        const Json& title = titles[static_cast<std::size_t>(i)];
        dvdt_title_info info;
        info.size = sizeof info;
        ASSERT_EQ(dvdt_title(disc, i, &info), DVDT_OK);
        EXPECT_EQ(info.title, title.at("title").get<int>());
        EXPECT_EQ(info.title_set, title.at("titleSet").get<int>());
        EXPECT_EQ(info.number_in_set, title.at("titleNumber").get<int>());
        dvdt_chapter_info chapter;
        chapter.size = sizeof chapter;
        // A title without a length has no details, either because reading them failed or because
        // only the map was asked for. Its numbers must then be 0, its texts NULL, and even chapter
        // 0 refused. details_error is set only where the JSON has a reason, so a map alone leaves
        // it NULL.
        if (!title.contains("length") || title["length"].is_null()) {
            EXPECT_EQ(info.known, 0);
            EXPECT_EQ(textOf(info.details_error), title.contains("detailsError") ? textOf(title["detailsError"]) : "(null)");
            EXPECT_EQ(info.length_ms, 0u);
            EXPECT_EQ(info.chapters, 0);
            EXPECT_EQ(info.standard, nullptr);
            EXPECT_EQ(dvdt_chapter(disc, i, 0, &chapter), DVDT_BAD_ARGUMENT);
            continue;
        }
        EXPECT_EQ(info.known, 1);
        EXPECT_EQ(info.details_error, nullptr);
        EXPECT_EQ(info.length_ms, millisecondsOf(title["seconds"]));
        // Frames per second in thousandths, rounded as the milliseconds are: 25 gives 25000 and
        // 29.97 gives 29970.
        EXPECT_EQ(info.frame_rate_milli, static_cast<std::uint32_t>(title["frameRate"].get<double>() * 1000 + 0.5));
        EXPECT_EQ(info.chapters, title["chapters"].get<int>());
        EXPECT_EQ(info.angles, title["angles"].get<int>());
        EXPECT_EQ(textOf(info.standard), textOf(title["video"]["standard"]));
        EXPECT_EQ(textOf(info.aspect), textOf(title["video"]["aspect"]));
        EXPECT_EQ(info.width, numberOf(title["video"]["width"]));
        EXPECT_EQ(info.height, numberOf(title["video"]["height"]));
        // The JSON counts bytes and the struct 2048-byte sectors: 8192000 bytes are 4000 sectors.
        EXPECT_EQ(info.sectors, title["bytes"].get<std::uint64_t>() / 2048);
        const Json& chapters = title["chapterList"];
        // Fatal, since the loop below would otherwise read chapters that one side does not have.
        ASSERT_EQ(static_cast<std::size_t>(info.chapters), chapters.size());
        for (std::size_t c = 0; c < chapters.size(); ++c) {
            ASSERT_EQ(dvdt_chapter(disc, i, static_cast<int>(c), &chapter), DVDT_OK);
            EXPECT_EQ(chapter.start_ms, millisecondsOf(chapters[c]["start"]));
            EXPECT_EQ(chapter.length_ms, millisecondsOf(chapters[c]["length"]));
        }
        // The index just past the last chapter is refused, so the count and the call agree at the
        // edge too. For a title of four chapters that is index 4.
        EXPECT_EQ(dvdt_chapter(disc, i, info.chapters, &chapter), DVDT_BAD_ARGUMENT);
        const Json& audio = title["audio"];
        ASSERT_EQ(static_cast<std::size_t>(info.audio_count), audio.size());
        for (std::size_t a = 0; a < audio.size(); ++a) {
            dvdt_audio_info stream;
            stream.size = sizeof stream;
            ASSERT_EQ(dvdt_audio(disc, i, static_cast<int>(a), &stream), DVDT_OK);
            EXPECT_EQ(textOf(stream.format), textOf(audio[a]["format"]));
            EXPECT_EQ(textOf(stream.language), textOf(audio[a]["language"]));
            EXPECT_EQ(textOf(stream.kind), textOf(audio[a]["kind"]));
            EXPECT_EQ(stream.channels, audio[a]["channels"].get<int>());
            EXPECT_EQ(stream.sample_rate, numberOf(audio[a]["sampleRate"]));
            EXPECT_EQ(stream.bits_per_sample, numberOf(audio[a]["bitsPerSample"]));
            // The JSON gives the id as hexadecimal text, and stoi in base 16 accepts it with or
            // without 0x: "0x81" becomes 129. A null id stands for 0 in the struct.
            const int id = audio[a]["streamId"].is_null() ? 0 : std::stoi(textOf(audio[a]["streamId"]), nullptr, 16);
            EXPECT_EQ(stream.stream_id, id);
        }
        const Json& subtitles = title["subtitles"];
        ASSERT_EQ(static_cast<std::size_t>(info.subtitle_count), subtitles.size());
        for (std::size_t s = 0; s < subtitles.size(); ++s) {
            dvdt_subtitle_info stream;
            stream.size = sizeof stream;
            ASSERT_EQ(dvdt_subtitle(disc, i, static_cast<int>(s), &stream), DVDT_OK);
            EXPECT_EQ(textOf(stream.language), textOf(subtitles[s]["language"]));
            EXPECT_EQ(textOf(stream.kind), textOf(subtitles[s]["kind"]));
            // Unlike an audio stream, a subtitle stream is expected to have an id at all times: a
            // null would become "(null)", on which stoi throws, and the test would fail.
            EXPECT_EQ(stream.stream_id, std::stoi(textOf(subtitles[s]["streamId"]), nullptr, 16));
        }
    }
}

// The disc's problems as "kind: message" lines.
std::vector<std::string> problemsOf(const dvdt_disc* disc) {
    // Joins kind and message into one line, so that a test can compare an entry as a whole and a
    // failure can print the list.
    std::vector<std::string> lines;
    for (int i = 0; i < dvdt_problem_count(disc); ++i) {
        // If a call left `kind` alone, -100 would show up in the line.
        int kind = -100;
        const char* message = nullptr;
        EXPECT_EQ(dvdt_problem(disc, i, &kind, &message), DVDT_OK);
        lines.push_back(std::to_string(kind) + ": " + textOf(message));
    }
    return lines;
}

// Looks at every entry instead of the last one, because a result that keeps its titles may have
// other lines around the one wanted.
bool hasProblemOfKind(const dvdt_disc* disc, int wanted) {
    for (int i = 0; i < dvdt_problem_count(disc); ++i) {
        int kind = -100;
        const char* message = nullptr;
        if (dvdt_problem(disc, i, &kind, &message) == DVDT_OK && kind == wanted) return true;
    }
    return false;
}

// Pins the sample's known numbers first and runs the general comparison after them: that
// comparison alone would pass if the JSON and the typed calls were wrong in the same way.
TEST(Contract, TheSampleAgreesWithItsJson) {
    const Disc sample(utf8(kSample));
    ASSERT_EQ(sample.status, DVDT_OK);
    ASSERT_NE(sample.disc, nullptr);
    EXPECT_EQ(dvdt_title_count(sample.disc), 5);
    EXPECT_EQ(dvdt_main_title(sample.disc), 3);
    EXPECT_EQ(dvdt_problem_count(sample.disc), 0);
    const std::string json = dvdt_json(sample.disc);
    // dvdt_json gives its object on a single line, whereas the JSON form of dvdt_format is laid
    // out over several.
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_EQ(Json::parse(json).at("path"), utf8(kSample));
    expectAgreesWithJson(sample.disc);

    // Title 3, as the sample was built: 1:52:03.480, four chapters, two of each stream.
    dvdt_title_info title;
    title.size = sizeof title;
    // Index 2 is title 3, the main title.
    ASSERT_EQ(dvdt_title(sample.disc, 2, &title), DVDT_OK);
    // 1:52:03.480 is 3600 + 52 * 60 + 3 = 6723 seconds and 480 ms, hence 6723480.
    EXPECT_EQ(title.length_ms, 6723480UL);
    EXPECT_EQ(title.frame_rate_milli, 25000UL);
    EXPECT_EQ(title.chapters, 4);
    EXPECT_EQ(title.audio_count, 2);
    EXPECT_EQ(title.subtitle_count, 2);
    EXPECT_EQ(title.sectors, 8192000UL / 2048);
    dvdt_audio_info audio;
    audio.size = sizeof audio;
    ASSERT_EQ(dvdt_audio(sample.disc, 2, 1, &audio), DVDT_OK);
    EXPECT_STREQ(audio.language, "fr");
    // The second audio stream, index 1. The table form prints the same id as 0x81.
    EXPECT_EQ(audio.stream_id, 0x81);
}

TEST(Contract, AnImageGivesItsLabel) {
    const Disc image(utf8(kImages / "sample-dvd.iso"));
    ASSERT_EQ(image.status, DVDT_OK);
    // The sample read as a folder has an empty label, as its CSV rows show, so a label here can
    // only come from the image.
    EXPECT_STRNE(dvdt_label(image.disc), "");
    expectAgreesWithJson(image.disc);
}

// What the JSON alone said of a disc beside its titles, through the typed
// call: the image read, its backup, the file system that served, the cut.
TEST(Contract, TheDiscInfoSaysWhatTheJsonSays) {
    // What each image is expected to give. A nullptr stands for a field that the typed call leaves
    // NULL.
    struct Case {
        const char* image;
        int backup, imageCut;
        const char* fileSystem;
        const char* mainTitleUnknown;
    };
    // The first image reads normally, the second is cut so that a backup had to serve and no title
    // has details, and the third is served by a file system that is named in the result. Only the
    // cut one has a reason for lacking a main title.
    const Case cases[] = {
        {"sample-dvd.iso", 0, 0, nullptr, nullptr},
        {"cut-in-ifo.iso", 1, 1, nullptr, "titles 1, 2, 3, 4, 5 have no details"},
        {"bridge-bad-udf.iso", 0, 0, "iso9660", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        // The status is not checked here, because the cut image does not open with DVDT_OK; its
        // handle must still answer every call.
        const Disc image(utf8(kImages / c.image));
        struct dvdt_disc_info info;
        info.size = sizeof info;
        ASSERT_EQ(dvdt_disc_info(image.disc, &info), DVDT_OK);
        // The image as shown: the PATH as given, in the system's own separators.
        const std::string shown = textOf(info.image);
        // Fatal, because the next line subtracts the two lengths as unsigned numbers and a shorter
        // text would wrap round.
        ASSERT_GE(shown.size(), std::strlen(c.image));
        // Only the end of the path is compared, so neither the folder nor the separators in front
        // of the name matter.
        EXPECT_EQ(shown.substr(shown.size() - std::strlen(c.image)), c.image) << shown;
        EXPECT_EQ(info.backup, c.backup);
        EXPECT_EQ(info.image_cut, c.imageCut);
        EXPECT_EQ(textOf(info.file_system), textOf(c.fileSystem));
        EXPECT_EQ(textOf(info.main_title_unknown), textOf(c.mainTitleUnknown));
        EXPECT_EQ(info.regions_known, 1);
        EXPECT_EQ(info.regions, 0xFFu);  // all eight
        expectAgreesWithJson(image.disc);
    }
    // Under map only the JSON gives no regions, and neither does the call.
    const Disc mapOnly(utf8(kImages / "sample-dvd.iso"), DVDT_MAP_ONLY);
    struct dvdt_disc_info info;
    info.size = sizeof info;
    ASSERT_EQ(dvdt_disc_info(mapOnly.disc, &info), DVDT_OK);
    // An unknown set of regions is told by this flag; `regions` alone, being 0, would not say
    // whether it was read.
    EXPECT_EQ(info.regions_known, 0);
    expectAgreesWithJson(mapOnly.disc);
}

// Goes through the calls with NULL for the handle, for the path and for each output. Calls that
// return a status give DVDT_BAD_ARGUMENT, those that return a pointer NULL, those that count 0,
// and the closing calls do nothing.
TEST(Contract, NullsAreRefused) {
    // The pointer starts out as a value that is not null, so that the check after the refused open
    // proves that the library cleared it. A handle that began as nullptr would prove nothing.
    dvdt_disc* disc = reinterpret_cast<dvdt_disc*>(&disc);
    EXPECT_EQ(dvdt_open(nullptr, 0, &disc), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(disc, nullptr);
    EXPECT_EQ(dvdt_open(utf8(kSample).c_str(), 0, nullptr), DVDT_BAD_ARGUMENT);
    // There is no result to check: the call only has to return.
    dvdt_close(nullptr);

    dvdt_title_info title;
    dvdt_chapter_info chapter;
    dvdt_audio_info audio;
    dvdt_subtitle_info subtitle;
    // The sizes are right, so the NULL handle is the only thing left for the calls below to
    // refuse.
    title.size = sizeof title;
    chapter.size = sizeof chapter;
    audio.size = sizeof audio;
    subtitle.size = sizeof subtitle;
    int kind = 0;
    const char* message = nullptr;
    EXPECT_EQ(dvdt_json(nullptr), nullptr);
    EXPECT_EQ(dvdt_status(nullptr), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(dvdt_error(nullptr), nullptr);
    EXPECT_EQ(dvdt_label(nullptr), nullptr);
    EXPECT_EQ(dvdt_title_count(nullptr), 0);
    EXPECT_EQ(dvdt_main_title(nullptr), 0);
    EXPECT_EQ(dvdt_problem_count(nullptr), 0);
    EXPECT_EQ(dvdt_title(nullptr, 0, &title), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(dvdt_chapter(nullptr, 0, 0, &chapter), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(dvdt_audio(nullptr, 0, 0, &audio), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(dvdt_subtitle(nullptr, 0, 0, &subtitle), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(dvdt_problem(nullptr, 0, &kind, &message), DVDT_BAD_ARGUMENT);
    struct dvdt_disc_info info;
    info.size = sizeof info;
    EXPECT_EQ(dvdt_disc_info(nullptr, &info), DVDT_BAD_ARGUMENT);

    // A disc whose calls are refused for their own NULLs.
    const Disc failed(utf8(kSample / "no-such-folder"));
    ASSERT_NE(failed.disc, nullptr);
    // With exactly one problem, index 0 is valid, so the two refusals that follow can only be due
    // to their NULL outputs.
    ASSERT_EQ(dvdt_problem_count(failed.disc), 1);
    EXPECT_EQ(dvdt_problem(failed.disc, 0, nullptr, &message), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(dvdt_problem(failed.disc, 0, &kind, nullptr), DVDT_BAD_ARGUMENT);
    const Disc sample(utf8(kSample));
    EXPECT_EQ(dvdt_title(sample.disc, 0, nullptr), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(dvdt_disc_info(sample.disc, nullptr), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(dvdt_chapter(sample.disc, 0, 0, nullptr), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(dvdt_audio(sample.disc, 0, 0, nullptr), DVDT_BAD_ARGUMENT);
    // Title index 2 is used because title 1 has no subtitles: index 0 would be refused for that
    // reason and would say nothing about the NULL.
    EXPECT_EQ(dvdt_subtitle(sample.disc, 2, 0, nullptr), DVDT_BAD_ARGUMENT);

    // As with the disc above, a value that is not null shows that the refused open wrote NULL.
    dvdt_shelf* shelf = reinterpret_cast<dvdt_shelf*>(&shelf);
    EXPECT_EQ(dvdt_shelf_open(nullptr, -1, &shelf), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(shelf, nullptr);
    // With no place to put the shelf the call is refused, although the path itself is good.
    EXPECT_EQ(dvdt_shelf_open(utf8(kSample).c_str(), -1, nullptr), DVDT_BAD_ARGUMENT);
    const char* path = nullptr;
    EXPECT_EQ(dvdt_shelf_next(nullptr, &path, &disc), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(dvdt_shelf_problem_count(nullptr), 0);
    EXPECT_EQ(dvdt_shelf_problem(nullptr, 0, &kind, &message), DVDT_BAD_ARGUMENT);
    dvdt_shelf_close(nullptr);
}

TEST(Contract, UnknownFlagsAndDepthsAreRefused) {
    dvdt_disc* disc = reinterpret_cast<dvdt_disc*>(&disc);
    // A flag word with an unknown bit is refused outright and not read as if the bit were absent,
    // and the handle is set to NULL as for any bad argument.
    EXPECT_EQ(dvdt_open(utf8(kSample).c_str(), 2, &disc), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(disc, nullptr);
    dvdt_shelf* shelf = reinterpret_cast<dvdt_shelf*>(&shelf);
    // A depth of -1 walks every level, so -2 is the first value below the range.
    EXPECT_EQ(dvdt_shelf_open(utf8(kSample).c_str(), -2, &shelf), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(shelf, nullptr);
}

// A struct filled with a pattern, for checking that a refused call leaves it whole.
template <typename Info>
Info patterned(std::size_t size) {
    // Pads the struct with a known byte and then states a size, which may be deliberately wrong.
    // The caller keeps a copy and compares the two with `same` after the refused call.
    Info info;
    // The pattern goes into the padding between the fields as well, which the byte comparison in
    // `same` also looks at.
    std::memset(&info, 0x5A, sizeof info);
    // Set after the fill, which would overwrite it.
    info.size = size;
    return info;
}

template <typename Info>
bool same(const Info& a, const Info& b) {
    // Comparing bytes and not fields catches a write to any part of the struct, the size included.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(Contract, BadIndicesAndShortSizesChangeNothing) {
    const Disc sample(utf8(kSample));
    // Fatal, because on a disc that failed to open the calls below would be refused for want of
    // titles.
    ASSERT_EQ(sample.status, DVDT_OK);
    const dvdt_disc* disc = sample.disc;
    // Title 3 has 4 chapters, 2 audio and 2 subtitle streams; title 1 no subtitles.
    struct Case {
        const char* what;
        int title, entry;
        std::size_t shortBy;
    };
    // Each row breaks one thing. Five titles have the indices 0 to 4, so 5 is the first one past
    // the end; title 3 has chapters 0 to 3, so 4 is. The last row names a title and an entry that
    // exist, leaving only the size to refuse.
    const Case cases[] = {{"a negative title", -1, 0, 0},       {"the title past the end", 5, 0, 0},
                          {"a negative entry", 2, -1, 0},       {"the entry past the end", 2, 4, 0},
                          {"a size one byte short", 2, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto title = patterned<dvdt_title_info>(sizeof(dvdt_title_info) - c.shortBy);
        auto chapter = patterned<dvdt_chapter_info>(sizeof(dvdt_chapter_info) - c.shortBy);
        auto audio = patterned<dvdt_audio_info>(sizeof(dvdt_audio_info) - c.shortBy);
        auto subtitle = patterned<dvdt_subtitle_info>(sizeof(dvdt_subtitle_info) - c.shortBy);
        const auto title0 = title;
        const auto chapter0 = chapter;
        const auto audio0 = audio;
        const auto subtitle0 = subtitle;
        // dvdt_title takes no entry. In the rows whose entry is bad, title index 2 is good and the
        // call would succeed, so it is left out there.
        if (c.entry == 0) {
            EXPECT_EQ(dvdt_title(disc, c.title, &title), DVDT_BAD_ARGUMENT);
        }
        EXPECT_EQ(dvdt_chapter(disc, c.title, c.entry, &chapter), DVDT_BAD_ARGUMENT);
        // An entry of 4 tests the end of the chapters, but title 3 has two audio streams; 2 is the
        // index just past those. The subtitles below are treated alike.
        EXPECT_EQ(dvdt_audio(disc, c.title, c.entry == 4 ? 2 : c.entry, &audio), DVDT_BAD_ARGUMENT);
        EXPECT_EQ(dvdt_subtitle(disc, c.title, c.entry == 4 ? 2 : c.entry, &subtitle), DVDT_BAD_ARGUMENT);
        EXPECT_TRUE(same(title, title0));
        EXPECT_TRUE(same(chapter, chapter0));
        EXPECT_TRUE(same(audio, audio0));
        EXPECT_TRUE(same(subtitle, subtitle0));
    }
    auto subtitle = patterned<dvdt_subtitle_info>(sizeof(dvdt_subtitle_info));
    const auto subtitle0 = subtitle;
    // Title 1 has no subtitles, so here entry 0 is already past the end.
    EXPECT_EQ(dvdt_subtitle(disc, 0, 0, &subtitle), DVDT_BAD_ARGUMENT);
    EXPECT_TRUE(same(subtitle, subtitle0));
    // A size of 0 is what a caller gives who cleared the struct and forgot to state its size.
    auto zero = patterned<dvdt_title_info>(0);
    const auto zero0 = zero;
    EXPECT_EQ(dvdt_title(disc, 0, &zero), DVDT_BAD_ARGUMENT);
    EXPECT_TRUE(same(zero, zero0));
    auto info = patterned<struct dvdt_disc_info>(sizeof(struct dvdt_disc_info) - 1);
    const auto info0 = info;
    EXPECT_EQ(dvdt_disc_info(disc, &info), DVDT_BAD_ARGUMENT);
    EXPECT_TRUE(same(info, info0));

    int kind = 77;
    const char* message = "untouched";
    // The sample has no problems, so index 0 is out of range as well. A refused call must leave
    // both outputs with the values they had.
    EXPECT_EQ(dvdt_problem(disc, 0, &kind, &message), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(dvdt_problem(disc, -1, &kind, &message), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(kind, 77);
    EXPECT_STREQ(message, "untouched");
}

// A caller may have a struct that has grown past the one the library knows and state the larger
// size. The call must succeed, fill the fields it knows and keep away from the rest.
TEST(Contract, ALargerStructKeepsWhatLiesPastTheFields) {
    const Disc sample(utf8(kSample));
    ASSERT_EQ(sample.status, DVDT_OK);
    // Stands in for the grown struct: the 32 bytes after the known fields are those the library
    // cannot know about.
    struct Larger {
        dvdt_title_info info;
        unsigned char later[32];
    } larger;
    std::memset(&larger, 0x5A, sizeof larger);
    larger.info.size = sizeof larger;
    ASSERT_EQ(dvdt_title(sample.disc, 2, &larger.info), DVDT_OK);
    // The size comes back as the caller stated it, not as the library's own smaller one.
    EXPECT_EQ(larger.info.size, sizeof larger);
    EXPECT_EQ(larger.info.title, 3);
    EXPECT_EQ(larger.info.chapters, 4);
    // Every byte past the known fields still has the pattern, so nothing was written or cleared
    // there.
    for (unsigned char byte : larger.later) EXPECT_EQ(byte, 0x5A);
    // The same check for the disc's info, whose struct is filled by a call of its own.
    struct LargerInfo {
        struct dvdt_disc_info info;
        unsigned char later[32];
    } largerInfo;
    std::memset(&largerInfo, 0x5A, sizeof largerInfo);
    largerInfo.info.size = sizeof largerInfo;
    ASSERT_EQ(dvdt_disc_info(sample.disc, &largerInfo.info), DVDT_OK);
    EXPECT_EQ(largerInfo.info.size, sizeof largerInfo);
    // One field is compared with the JSON to show that the struct was really filled, and not
    // accepted and then left alone.
    EXPECT_EQ(textOf(largerInfo.info.file), Json::parse(dvdt_json(sample.disc)).at("file").get<std::string>());
    for (unsigned char byte : largerInfo.later) EXPECT_EQ(byte, 0x5A);
}

// Plain pointers are used instead of Disc, because the first handle has to be closed in the middle
// of the test.
TEST(Contract, ADiscOpenedTwiceGivesTwoIndependentResults) {
    dvdt_disc* first = nullptr;
    dvdt_disc* second = nullptr;
    ASSERT_EQ(dvdt_open(utf8(kSample).c_str(), 0, &first), DVDT_OK);
    ASSERT_EQ(dvdt_open(utf8(kSample).c_str(), 0, &second), DVDT_OK);
    ASSERT_NE(first, second);
    EXPECT_STREQ(dvdt_json(first), dvdt_json(second));
    // EXPECT_NE on two char pointers compares addresses, where the line before compared the text:
    // each handle has a JSON string of its own.
    EXPECT_NE(dvdt_json(first), dvdt_json(second));
    // Copied into a string while the first handle is open, since the comparison comes after it is
    // closed.
    const std::string json = dvdt_json(first);
    dvdt_close(first);
    EXPECT_EQ(dvdt_json(second), json);
    // Runs all the typed calls on the second handle, so anything it shared with the closed one
    // would have a chance to show.
    expectAgreesWithJson(second);
    dvdt_close(second);
}

// With DVDT_MAP_ONLY the title numbers, their sets and their numbers in the sets are there, and
// nothing that needs a title set's own file.
TEST(Contract, MapOnlyReadsNoDetails) {
    const Disc sample(utf8(kSample), DVDT_MAP_ONLY);
    ASSERT_EQ(sample.status, DVDT_OK);
    ASSERT_EQ(dvdt_title_count(sample.disc), 5);
    // Choosing a main title takes details, so the call gives 0 and the JSON leaves the key out
    // altogether.
    EXPECT_EQ(dvdt_main_title(sample.disc), 0);
    EXPECT_FALSE(Json::parse(dvdt_json(sample.disc)).contains("mainTitle"));
    dvdt_title_info title;
    title.size = sizeof title;
    ASSERT_EQ(dvdt_title(sample.disc, 2, &title), DVDT_OK);
    EXPECT_EQ(title.known, 0);
    // Not having asked for the details is no error: `known` is 0 and there is no reason beside it.
    EXPECT_EQ(title.details_error, nullptr);
    EXPECT_EQ(title.title_set, 2);
    EXPECT_EQ(title.number_in_set, 1);
    expectAgreesWithJson(sample.disc);
}

// Each way a PATH can fail, and the two statuses that keep the titles.
TEST(Contract, EachFailingFormHasItsStatusAndAJsonThatAgrees) {
    const fs::path work = workFolder();
    // `make` is a function so that the copying and damaging happen only when the loop reaches the
    // case. It returns the path to open.
    struct Case {
        const char* what;
        std::function<fs::path()> make;
        int status;
    };
    // The cases share one work folder, and each uses a name of its own in it, so that none sees
    // the damage of another.
    const Case cases[] = {
        {"no such path", [&] { return work / "nowhere"; }, DVDT_NO_SUCH_PATH},
        {"a folder without VIDEO_TS.IFO", [&] {
             fs::create_directories(work / "empty");
             return work / "empty";
         }, DVDT_NO_DISC},
        {"a file that is no disc", [&] {
             writeText(work / "notes.txt", "not a disc");
             return work / "notes.txt";
         }, DVDT_NOT_A_DISC},
        {"a video manager whose title table cannot be read", [&] {
             // The .BUP is cut along with the .IFO: a whole backup could be read in its place, and
             // the failure wanted here would not happen.
             const fs::path disc = sampleCopy(work / "unreadable");
             cutAfterFirstBlock(disc / "VIDEO_TS" / "VIDEO_TS.IFO");
             cutAfterFirstBlock(disc / "VIDEO_TS" / "VIDEO_TS.BUP");
             return disc;
         }, DVDT_MAP_UNREADABLE},
        {"a damaged image", [&] { return kImages / "bad-tag.iso"; }, DVDT_IMAGE_DAMAGED},
        {"a missing title set", [&] {
             // Both the title set's file and its backup have to go, for the same reason. The map
             // lies in the video manager and survives, so the titles stay and only their details
             // are missing.
             const fs::path disc = sampleCopy(work / "set-missing");
             fs::remove(disc / "VIDEO_TS" / "VTS_02_0.IFO");
             fs::remove(disc / "VIDEO_TS" / "VTS_02_0.BUP");
             return disc;
         }, DVDT_DETAILS_INCOMPLETE},
        {"a cut image", [&] { return kImages / "cut-in-ifo.iso"; }, DVDT_IMAGE_CUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Disc read(utf8(c.make()));
        // The status returned by the open and the one kept in the handle are checked apart, as a
        // host may use either.
        EXPECT_EQ(read.status, c.status);
        ASSERT_NE(read.disc, nullptr);
        EXPECT_EQ(dvdt_status(read.disc), c.status);
        expectAgreesWithJson(read.disc);
        const std::vector<std::string> problems = problemsOf(read.disc);
        // Even a result that keeps its titles must say what went wrong. Fatal, since back() on an
        // empty list is undefined.
        ASSERT_FALSE(problems.empty());
        // These two statuses come with titles: the disc has no error text, and the reason is found
        // among its problems under the status's own number.
        if (c.status == DVDT_DETAILS_INCOMPLETE || c.status == DVDT_IMAGE_CUT) {
            EXPECT_GT(dvdt_title_count(read.disc), 0);
            EXPECT_EQ(dvdt_error(read.disc), nullptr);
            EXPECT_TRUE(hasProblemOfKind(read.disc, c.status)) << ::testing::PrintToString(problems);
        } else {
            // The last line is the failure's own, as dvdtitles ends with it.
            ASSERT_NE(dvdt_error(read.disc), nullptr);
            // For the other statuses the last problem repeats dvdt_error, with the status as its
            // kind.
            EXPECT_EQ(problems.back(), std::to_string(c.status) + ": " + dvdt_error(read.disc));
        }
        // When the title table cannot be loaded, the reader's own diagnostic must reach the host
        // too, as a problem of a separate kind in front of the final one.
        if (c.status == DVDT_MAP_UNREADABLE) {
            EXPECT_TRUE(hasProblemOfKind(read.disc, DVDT_READER_LINE)) << ::testing::PrintToString(problems);
        }
    }
}

// Each form of the sample as dvdtitles prints it, the run's framing aside;
// dvdtitles' own output is held against these in the Python suite and in
// tests/api/forms.cmake.
TEST(Contract, EveryFormOfADiscIsKeptAndGivenAgain) {
    const Disc sample(utf8(kSample));
    ASSERT_EQ(sample.status, DVDT_OK);
    const std::string path = utf8(kSample);
    // Kept as a copy, so that the last check of this test can hold the library's kept text against
    // it after many other forms were asked for.
    const std::string table = dvdt_format(sample.disc, DVDT_FORM_TABLE, 0, 0);
    // preferred_separator is a wide character on Windows, hence the cast; both separators are
    // plain ASCII, so nothing is lost.
    const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
    const std::string heading = separator + "VIDEO_TS" + separator + "VIDEO_TS.IFO: 5 titles, main feature 3 (longest, 1:52:03.480, ";
    // The heading must lie in the first line. If it is missing, find gives npos, the largest
    // value, and the comparison fails as it should.
    EXPECT_LT(table.find(heading), table.find('\n')) << table;
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 7) << table;  // the heading, the columns, 5 titles
    const std::string detailed = dvdt_format(sample.disc, DVDT_FORM_TABLE, DVDT_SHOW_CHAPTERS | DVDT_SHOW_STREAMS, 0);
    // Title 3 is the one with four chapters, so a line for chapter 4 proves that its whole list is
    // shown.
    EXPECT_NE(detailed.find("       chapter   4  "), std::string::npos) << detailed;
    EXPECT_NE(detailed.find("       audio    0x81  fr "), std::string::npos) << detailed;
    const std::string summary = dvdt_format(sample.disc, DVDT_FORM_SUMMARY, 0, 0);
    // The folder has no label, so the line goes straight from the path to the count of titles.
    EXPECT_EQ(summary, path + ": 5 titles, main feature 3 (longest, 1:52:03.480, 4:3, audio en fr, subtitles en fr), ok\n");
    // The summaries ignore the options, as --summary does.
    EXPECT_EQ(dvdt_format(sample.disc, DVDT_FORM_SUMMARY, DVDT_SHOW_MAIN_ONLY, 60000), summary);

    const std::string header = dvdt_csv_header(DVDT_FORM_CSV);
    // rfind with position 0 looks at the very start only, which makes this a prefix test.
    EXPECT_EQ(header.rfind("path,label,file,title,title_set,number_in_set,length,", 0), 0u) << header;
    const std::string rows = dvdt_format(sample.disc, DVDT_FORM_CSV, 0, 0);
    // Counts the pairs of carriage return and line feed that end the rows, stepping two characters
    // past each one found. Five titles must give five rows, and the header is not among them.
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = rows.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(lines, 5u) << rows;
    // Commas between fields: those inside a quoted field (a reason's) do not part them.
    const auto separators = [](const std::string& text) {
        std::ptrdiff_t count = 0;
        bool quoted = false;
        for (const char c : text) {
            // A doubled quote inside a field flips the state twice and so leaves it as it was.
            if (c == '"') quoted = !quoted;
            // The comparison and the quote state are joined first, and the result is added as 0 or
            // 1.
            count += c == ',' && !quoted;
        }
        return count;
    };
    // Five rows must have five times the separators of the header, so no column is missing or
    // extra over the rows taken together.
    EXPECT_EQ(separators(rows), 5 * separators(header));
    const std::string mainOnly = dvdt_format(sample.disc, DVDT_FORM_CSV, DVDT_SHOW_MAIN_ONLY, 0);
    // The empty field after the path is the label, which a folder does not have.
    EXPECT_EQ(mainOnly.find(path + ",,"), 0u);
    EXPECT_EQ(std::count(mainOnly.begin(), mainOnly.end(), '\n'), 1) << mainOnly;
    // In the header's order: title 3, title set 2, number 1 in that set, then the length.
    EXPECT_NE(mainOnly.find(",3,2,1,1:52:03.480,"), std::string::npos) << mainOnly;
    EXPECT_STREQ(dvdt_csv_header(DVDT_FORM_CSV_SUMMARY),
                 "path,label,titles,main_title,main_length,main_length_seconds,main_aspect,main_audio,main_subtitles,"
                 "main_reason,disc_id,status,error\r\n");
    // Fatal, because the id is joined to a std::string next, which must not be given a null
    // pointer.
    ASSERT_NE(dvdt_disc_id(sample.disc), nullptr);
    // One row stands for the whole disc. A list such as the audio languages stays in one field,
    // parted by semicolons, and the length appears both as a clock time and as 6723.480 seconds.
    // The error at the end is empty for a status of 0.
    EXPECT_STREQ(dvdt_format(sample.disc, DVDT_FORM_CSV_SUMMARY, 0, 0),
                 (path + ",,5,3,1:52:03.480,6723.480,4:3,en;fr,en;fr,longest," + dvdt_disc_id(sample.disc) + ",0,\r\n").c_str());

    // The JSON element: dvdt_json's object, laid out in the array.
    const std::string element = dvdt_format(sample.disc, DVDT_FORM_JSON, 0, 0);
    // The element comes already indented for its place in an array.
    EXPECT_EQ(element.rfind("  {\n    \"path\": ", 0), 0u) << element;
    // It ends with its closing brace, without a comma or a line end, so that a host can join
    // several elements itself.
    EXPECT_EQ(element.substr(element.size() - 4), "\n  }");
    // Parsing drops the layout, so the check is of the content: with brackets around it, the
    // element is an array of one object equal to that of dvdt_json.
    EXPECT_EQ(Json::parse("[\n" + element + "\n]\n"), Json::array({Json::parse(dvdt_json(sample.disc))}));
    // --min-length 1:00:00 leaves title 3 alone.
    const Json longOnes = Json::parse(dvdt_format(sample.disc, DVDT_FORM_JSON, 0, 3600000));
    // The limit is in milliseconds: 3600000 is one hour. Title 3 has 6723480, while the next
    // longest, 0:42:10.200, has only 2530200.
    ASSERT_EQ(longOnes.at("titles").size(), 1u);
    EXPECT_EQ(longOnes.at("titles")[0].at("title"), 3);

    // Kept: the same pointer for the same arguments, and for the options a form ignores.
    EXPECT_EQ(dvdt_format(sample.disc, DVDT_FORM_TABLE, 0, 0), dvdt_format(sample.disc, DVDT_FORM_TABLE, 0, 0));
    // Both sides are char pointers, so the addresses are compared: a CSV has no use for the
    // chapter option, and asking with it must find the text kept without it.
    EXPECT_EQ(dvdt_format(sample.disc, DVDT_FORM_CSV, DVDT_SHOW_CHAPTERS, 0),
              dvdt_format(sample.disc, DVDT_FORM_CSV, 0, 0));
    // Compares text, not addresses: the kept table must still read as it did when first given.
    EXPECT_STREQ(dvdt_format(sample.disc, DVDT_FORM_TABLE, 0, 0), table.c_str());
}

TEST(Contract, FormsRefuseWhatTheyDoNotKnow) {
    const Disc sample(utf8(kSample));
    EXPECT_EQ(dvdt_format(nullptr, DVDT_FORM_TABLE, 0, 0), nullptr);
    // The map-only bit belongs to dvdt_csv_header. dvdt_format learns from the handle whether it
    // is a map alone, and refuses the bit even with a form that has such a header.
    for (const int form : std::initializer_list<int>{0, 6, -1, DVDT_FORM_CSV | DVDT_FORM_MAP_ONLY}) {
        EXPECT_EQ(dvdt_format(sample.disc, form, 0, 0), nullptr) << form;
    }
    // One unknown bit is enough for a refusal, even in company: 0xFFFFFFFF has all the known bits
    // set as well.
    for (const unsigned show : {8u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(dvdt_format(sample.disc, DVDT_FORM_TABLE, show, 0), nullptr) << show;
    }
    // Only the two CSV forms have a header, and only the row-per-title one has a variant for a map
    // alone.
    for (const int form : std::initializer_list<int>{0, DVDT_FORM_TABLE, DVDT_FORM_SUMMARY, DVDT_FORM_JSON,
                                                     DVDT_FORM_CSV_SUMMARY | DVDT_FORM_MAP_ONLY}) {
        EXPECT_EQ(dvdt_csv_header(form), nullptr) << form;
    }
}

// The kind bits keep the titles of those kinds, as --kind does, in the table,
// the CSV and the JSON; the map alone has no kinds to keep them by.
TEST(Contract, KindBitsKeepTheTitlesOfThoseKinds) {
    const Disc sample(utf8(kSample));
    ASSERT_EQ(sample.status, DVDT_OK);
    // Reads the kept titles' numbers out of the JSON form, in the order in which they are listed,
    // so that each filter can be checked with a short list.
    const auto titles = [&](unsigned show) {
        std::vector<int> numbers;
        const Json disc = Json::parse(dvdt_format(sample.disc, DVDT_FORM_JSON, show, 0));
        for (const Json& title : disc.at("titles")) {
            numbers.push_back(title.at("title").get<int>());
        }
        return numbers;
    };
    // The sample: title 3 the feature, the others extras.
    EXPECT_EQ(titles(DVDT_SHOW_FEATURE), std::vector<int>{3});
    // The outer parentheses are needed: the preprocessor would take the commas inside the braces
    // for separators between the macro's arguments.
    EXPECT_EQ(titles(DVDT_SHOW_EXTRA), (std::vector<int>{1, 2, 4, 5}));
    // Several kind bits widen the choice: a title of any of the kinds given is kept.
    EXPECT_EQ(titles(DVDT_SHOW_FEATURE | DVDT_SHOW_EXTRA), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(titles(DVDT_SHOW_EPISODE | DVDT_SHOW_DECOY), std::vector<int>{});
    // Joined with the other filters: each must keep a title.
    EXPECT_EQ(titles(DVDT_SHOW_EXTRA | DVDT_SHOW_MAIN_ONLY), std::vector<int>{});
    // Here title 3 passes both filters. With the extras alone, above, the main title's kind was
    // not asked for and nothing was left.
    EXPECT_EQ(titles(DVDT_SHOW_FEATURE | DVDT_SHOW_EXTRA | DVDT_SHOW_MAIN_ONLY), std::vector<int>{3});
    const Json longExtras = Json::parse(dvdt_format(sample.disc, DVDT_FORM_JSON, DVDT_SHOW_EXTRA, 66000));
    ASSERT_EQ(longExtras.at("titles").size(), 2u);  // 0:42:10.200 and 0:03:20.000, not 0:01:05.000
    // The 66000 ms limit lies just above the extra of 0:01:05.000, which is 65000, so that one
    // drops out.
    EXPECT_EQ(longExtras.at("titles")[1].at("title"), 2);

    const std::string table = dvdt_format(sample.disc, DVDT_FORM_TABLE, DVDT_SHOW_FEATURE | DVDT_SHOW_CHAPTERS, 0);
    // The leading line end ties the match to the start of a row, so a 3 in some other column
    // cannot pass for the title number.
    EXPECT_NE(table.find("\n    3          2              1  1:52:03.480 "), std::string::npos) << table;
    EXPECT_EQ(table.find("\n    1  "), std::string::npos) << table;
    // The other options still work beside a filter: the kept title shows its chapters.
    EXPECT_NE(table.find("       chapter   4  "), std::string::npos) << table;
    const std::string rows = dvdt_format(sample.disc, DVDT_FORM_CSV, DVDT_SHOW_FEATURE, 0);
    // Each row ends with one line feed, so a count of 1 means that one title was kept.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1) << rows;
    EXPECT_NE(rows.find(",3,2,1,1:52:03.480,"), std::string::npos) << rows;
    // The summaries ignore them, as --summary does: one text for all.
    for (const int form : {DVDT_FORM_SUMMARY, DVDT_FORM_CSV_SUMMARY}) {
        // Equal addresses again: the kind bits are dropped before the kept text is looked up.
        EXPECT_EQ(dvdt_format(sample.disc, form, DVDT_SHOW_EPISODE, 0), dvdt_format(sample.disc, form, 0, 0)) << form;
    }
    // Each kind's bit, as the macro gives it from the kind.
    const std::pair<int, unsigned> bits[] = {{DVDT_KIND_FEATURE, DVDT_SHOW_FEATURE},     {DVDT_KIND_EPISODE, DVDT_SHOW_EPISODE},
                                             {DVDT_KIND_PLAY_ALL, DVDT_SHOW_PLAY_ALL},   {DVDT_KIND_DUPLICATE, DVDT_SHOW_DUPLICATE},
                                             {DVDT_KIND_DECOY, DVDT_SHOW_DECOY},         {DVDT_KIND_EXTRA, DVDT_SHOW_EXTRA}};
    for (const auto& [kind, bit] : bits) {
        // The named constant and the macro are two ways to the same bit, and a host may mix them.
        EXPECT_EQ(DVDT_SHOW_KIND(kind), bit) << kind;
        // The sample has no title of some of these kinds. That gives a text without rows, never
        // NULL, which is kept for a refused call.
        EXPECT_NE(dvdt_format(sample.disc, DVDT_FORM_CSV, bit, 0), nullptr) << kind;
    }

    // The map alone: every filter of the details refused in every form, as --map-only refuses
    // --kind, --main-only and --min-length, since keeping every title would pass for a choice
    // made; the other bits stand.
    const Disc map(utf8(kSample), DVDT_MAP_ONLY);
    for (const int form : {DVDT_FORM_TABLE, DVDT_FORM_SUMMARY, DVDT_FORM_CSV, DVDT_FORM_CSV_SUMMARY, DVDT_FORM_JSON}) {
        // The kind is printed on failure, as the bit's value alone would be hard to tell apart.
        for (const auto& [kind, bit] : bits) EXPECT_EQ(dvdt_format(map.disc, form, bit, 0), nullptr) << form << " " << kind;
        EXPECT_EQ(dvdt_format(map.disc, form, DVDT_SHOW_MAIN_ONLY, 0), nullptr) << form;
        // Even a limit of 1 ms is refused, since a map alone has no lengths to compare it with.
        EXPECT_EQ(dvdt_format(map.disc, form, 0, 1), nullptr) << form;
        EXPECT_NE(dvdt_format(map.disc, form, 0, 0), nullptr) << form;
        // These two options only add lines and leave out no title, so a map alone accepts them
        // although it has nothing to add.
        EXPECT_NE(dvdt_format(map.disc, form, DVDT_SHOW_CHAPTERS | DVDT_SHOW_STREAMS, 0), nullptr) << form;
    }
    // A PATH that failed has no title to keep, and its forms as without the bits.
    const Disc failed(utf8(workFolder() / "nowhere"));
    ASSERT_EQ(failed.status, DVDT_NO_SUCH_PATH);
    // The kind bit is refused for a map alone but accepted here: the failed disc was opened
    // without DVDT_MAP_ONLY, so its forms are those with details.
    EXPECT_STREQ(dvdt_format(failed.disc, DVDT_FORM_CSV, DVDT_SHOW_FEATURE, 0), dvdt_format(failed.disc, DVDT_FORM_CSV, 0, 0));
}

// A disc opened with DVDT_MAP_ONLY has the CSV of --map-only, under its own
// header; a PATH that failed has its forms too, the table empty.
TEST(Contract, FormsOfAMapAloneAndOfAFailure) {
    const Disc map(utf8(kSample), DVDT_MAP_ONLY);
    // No handle is passed to this call, so the extra bit has to say that the header is for a map
    // alone.
    const std::string header = dvdt_csv_header(DVDT_FORM_CSV | DVDT_FORM_MAP_ONLY);
    EXPECT_EQ(header, "path,label,file,title,title_set,number_in_set,status,error\r\n");
    const std::string rows = dvdt_format(map.disc, DVDT_FORM_CSV, 0, 0);
    // The first row with its line end, the 2 being the length of "\r\n".
    const std::string first = rows.substr(0, rows.find("\r\n") + 2);
    EXPECT_EQ(std::count(first.begin(), first.end(), ','), std::count(header.begin(), header.end(), ','));
    // The column of lengths is left out of the table altogether and not shown empty.
    EXPECT_EQ(std::string(dvdt_format(map.disc, DVDT_FORM_TABLE, 0, 0)).find("length"), std::string::npos);

    const fs::path nowhere = workFolder() / "nowhere";
    const Disc failed(utf8(nowhere));
    ASSERT_EQ(failed.status, DVDT_NO_SUCH_PATH);
    // The table is an empty text and not NULL: there is no title to list, but the call itself was
    // in order.
    EXPECT_STREQ(dvdt_format(failed.disc, DVDT_FORM_TABLE, 0, 0), "");
    EXPECT_EQ(std::string(dvdt_format(failed.disc, DVDT_FORM_SUMMARY, 0, 0)),
              utf8(nowhere) + ": unreachable (status 3)\n");
    const std::string row = dvdt_format(failed.disc, DVDT_FORM_CSV, 0, 0);
    const std::string detailsHeader = dvdt_csv_header(DVDT_FORM_CSV);
    // A failed PATH fills a row with as many columns as a title does, so the rows of good and
    // failed discs can stand under one header.
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), std::count(detailsHeader.begin(), detailsHeader.end(), ','));
    // The status, 3, is followed by the error text as dvdt_error gives it.
    EXPECT_NE(row.find(",3," + std::string(dvdt_error(failed.disc))), std::string::npos) << row;
    EXPECT_EQ(Json::parse(dvdt_format(failed.disc, DVDT_FORM_JSON, 0, 0)), Json::parse(dvdt_json(failed.disc)));
}

// A shelf's item as the walk names it: the shelf as given, then the names
// joined as the system joins them.
std::string below(const fs::path& shelf, std::initializer_list<const char*> names) {
    // The shelf part keeps its forward slashes, and only the names added to it get the system's
    // own separator, so on Windows a path may have both.
    std::string path = utf8(shelf);
    for (const char* name : names) path += std::string(1, static_cast<char>(fs::path::preferred_separator)) + name;
    return path;
}

// What a shelf's walk gives: each result's path and status, in order.
std::vector<std::string> walk(const fs::path& path, int maxDepth = -1) {
    // Runs a whole walk and checks each item on the way, so that a test need only compare the list
    // it returns. The default depth of -1 has no limit.
    dvdt_shelf* shelf = nullptr;
    // A fatal assertion returns without a value and so cannot be used in a function that returns a
    // vector. The null check below does that work by hand.
    EXPECT_EQ(dvdt_shelf_open(utf8(path).c_str(), maxDepth, &shelf), DVDT_OK);
    std::vector<std::string> results;
    if (shelf == nullptr) return results;
    for (;;) {
        const char* itemPath = nullptr;
        dvdt_disc* disc = nullptr;
        const int status = dvdt_shelf_next(shelf, &itemPath, &disc);
        // The end is a status of its own, and both outputs are set to NULL with it, so a host
        // cannot mistake the last item for a new one.
        if (status == DVDT_SHELF_END) {
            EXPECT_EQ(itemPath, nullptr);
            EXPECT_EQ(disc, nullptr);
            break;
        }
        EXPECT_NE(disc, nullptr);
        // Stops the walk where the checks below would need a handle; the expectation before it has
        // already failed the test.
        if (disc == nullptr) break;
        EXPECT_EQ(dvdt_status(disc), status);
        // The path handed out and the one inside the disc's JSON must be the same text.
        EXPECT_EQ(Json::parse(dvdt_json(disc)).at("path"), textOf(itemPath));
        expectAgreesWithJson(disc);
        results.push_back(textOf(itemPath) + " " + std::to_string(status));
        // Each disc handed out belongs to the caller, who closes it; the shelf's own close comes
        // after the loop.
        dvdt_close(disc);
    }
    // The end again after the end.
    const char* itemPath = "untouched";
    // A stale text and a further call show that the end can be asked for again, and that the
    // outputs are cleared then too.
    dvdt_disc* disc = nullptr;
    EXPECT_EQ(dvdt_shelf_next(shelf, &itemPath, &disc), DVDT_SHELF_END);
    EXPECT_EQ(itemPath, nullptr);
    EXPECT_EQ(disc, nullptr);
    dvdt_shelf_close(shelf);
    return results;
}

TEST(Contract, AShelfIsReadInOrderWithItsFailingDiscAndWithoutItsOtherFiles) {
    const fs::path shelf = workFolder();
    sampleCopy(shelf / "a");
    fs::create_directories(shelf / "b" / "VIDEO_TS");
    // Three bytes hold no whole identifier. The folder still looks like a disc because of the
    // file's name, so it is reported as a failure, with status 5, and the walk goes on to the next
    // item.
    writeText(shelf / "b" / "VIDEO_TS" / "VIDEO_TS.IFO", "DVD");
    fs::copy_file(kImages / "sample-dvd.iso", shelf / "c.iso");
    writeText(shelf / "notes.txt", "passed over");
    fs::create_directories(shelf / "deeper" / "still");
    // The copy creates only the folder d, which is why the two folders above it were created
    // first.
    sampleCopy(shelf / "deeper" / "still" / "d");
    // The order is by name: folder a, the failing b, then the image. notes.txt is in no list, as
    // it is neither a disc nor an image.
    const std::vector<std::string> firstLevel = {below(shelf, {"a"}) + " 0", below(shelf, {"b"}) + " 5",
                                                 below(shelf, {"c.iso"}) + " 0"};
    std::vector<std::string> everyLevel = firstLevel;
    // This disc lies three levels down, so a walk limited to one level must not give it.
    everyLevel.push_back(below(shelf, {"deeper", "still", "d"}) + " 0");
    EXPECT_EQ(walk(shelf), everyLevel);
    EXPECT_EQ(walk(shelf, 1), firstLevel);
    // dvdt_open reads a shelf as the one folder it is, which holds no disc of its own.
    const Disc asOnePath(utf8(shelf));
    EXPECT_EQ(asOnePath.status, DVDT_NO_DISC);
    expectAgreesWithJson(asOnePath.disc);
}

TEST(Contract, AShelfWithoutDiscsGivesOneResultForItself) {
    const fs::path shelf = workFolder();
    writeText(shelf / "notes.txt", "no disc here");
    // The one result has the shelf's own path and status 4, which the call below names
    // DVDT_NO_DISC.
    EXPECT_EQ(walk(shelf), (std::vector<std::string>{utf8(shelf) + " 4"}));
    dvdt_shelf* walked = nullptr;
    ASSERT_EQ(dvdt_shelf_open(utf8(shelf).c_str(), -1, &walked), DVDT_OK);
    const char* path = nullptr;
    dvdt_disc* disc = nullptr;
    // The status tells of the item and not of the call: dvdt_shelf_next did its work and handed
    // out a disc that has to be closed.
    ASSERT_EQ(dvdt_shelf_next(walked, &path, &disc), DVDT_NO_DISC);
    ASSERT_NE(disc, nullptr);
    ASSERT_EQ(dvdt_problem_count(disc), 1);
    int kind = 0;
    const char* message = nullptr;
    ASSERT_EQ(dvdt_problem(disc, 0, &kind, &message), DVDT_OK);
    EXPECT_EQ(kind, DVDT_NO_DISC);
    // The only problem and the error are the same text, so a host may show either.
    EXPECT_STREQ(message, dvdt_error(disc));
    EXPECT_NE(std::string(message).find("holds no disc"), std::string::npos) << message;
    dvdt_close(disc);
    dvdt_shelf_close(walked);
}

TEST(Contract, APathThatIsNoShelfGivesItsOwnResult) {
    const fs::path work = workFolder();
    fs::create_directories(work / "empty");
    // A disc, an empty folder and a path that does not exist each give one item under the path as
    // given. Opening the shelf succeeds for all three, and the failure arrives with the item.
    EXPECT_EQ(walk(kSample), (std::vector<std::string>{utf8(kSample) + " 0"}));
    EXPECT_EQ(walk(work / "empty"), (std::vector<std::string>{utf8(work / "empty") + " 4"}));
    EXPECT_EQ(walk(work / "nowhere"), (std::vector<std::string>{utf8(work / "nowhere") + " 3"}));
}

#ifndef _WIN32
TEST(Contract, AFolderReachedTwiceIsTheWalksOwnProblem) {
    const fs::path shelf = workFolder();
    sampleCopy(shelf / "a");
    // The target is relative to the link's own folder, so b leads to the a beside it.
    fs::create_directory_symlink("a", shelf / "b");
    dvdt_shelf* walked = nullptr;
    ASSERT_EQ(dvdt_shelf_open(utf8(shelf).c_str(), -1, &walked), DVDT_OK);
    // The walk's lines gather as it goes: none before it has reached b.
    EXPECT_EQ(dvdt_shelf_problem_count(walked), 0);
    const char* path = nullptr;
    dvdt_disc* disc = nullptr;
    ASSERT_EQ(dvdt_shelf_next(walked, &path, &disc), DVDT_OK);
    dvdt_close(disc);
    // The walk passes over b, since it leads to the folder already read, and goes straight to the
    // end.
    ASSERT_EQ(dvdt_shelf_next(walked, &path, &disc), DVDT_SHELF_END);
    // No disc is handed out for b, so there is none to hold the message; the shelf has a list of
    // its own for such lines.
    ASSERT_EQ(dvdt_shelf_problem_count(walked), 1);
    int kind = -100;
    const char* message = nullptr;
    ASSERT_EQ(dvdt_shelf_problem(walked, 0, &kind, &message), DVDT_OK);
    EXPECT_EQ(kind, DVDT_NOTE);
    EXPECT_NE(std::string(message).find("already read"), std::string::npos) << message;
    // One problem has the index 0, so 1 is already past the end.
    EXPECT_EQ(dvdt_shelf_problem(walked, 1, &kind, &message), DVDT_BAD_ARGUMENT);
    dvdt_shelf_close(walked);
    // The whole walk gives the disc once, under the name that was reached first.
    EXPECT_EQ(walk(shelf), (std::vector<std::string>{below(shelf, {"a"}) + " 0"}));
}
#endif

TEST(Contract, AListOfPathsIsReadInTurnAsDvdtitlesReadsIt) {
    const fs::path work = workFolder();
    const fs::path shelf = work / "shelf";
    fs::create_directories(shelf);
    sampleCopy(shelf / "a");
    fs::copy_file(kImages / "sample-dvd.iso", shelf / "c.iso");
    writeText(shelf / "notes.txt", "passed over");
    const fs::path bare = work / "bare";
    fs::create_directories(bare);
    writeText(bare / "cover.jpg", "no disc here");
    // Four kinds of PATH in one list: a disc, a shelf with two discs, a path that does not exist,
    // and a folder that holds no disc.
    const std::vector<std::string> paths = {utf8(kSample), utf8(shelf), utf8(work / "nowhere"), utf8(bare)};
    std::vector<const char*> given;
    // The pointers lead into the strings of `paths`, which must therefore stay as they are for as
    // long as `given` is used.
    for (const std::string& path : paths) given.push_back(path.c_str());
    dvdt_shelf* walked = nullptr;
    ASSERT_EQ(dvdt_shelf_open_list(given.data(), given.size(), -1, DVDT_MAP_ONLY, &walked), DVDT_OK);
    std::vector<std::string> results;
    int run = DVDT_OK;
    for (;;) {
        const char* path = nullptr;
        dvdt_disc* disc = nullptr;
        const int status = dvdt_shelf_next(walked, &path, &disc);
        if (status == DVDT_SHELF_END) break;
        ASSERT_NE(disc, nullptr);
        // Map only: no title is known.
        if (dvdt_title_count(disc) > 0) {
            // Failed items have no titles and skip this block; for the others the flag given to
            // the list must have reached each disc.
            dvdt_title_info info{};
            info.size = sizeof info;
            ASSERT_EQ(dvdt_title(disc, 0, &info), DVDT_OK);
            EXPECT_EQ(info.known, 0);
            // Its forms are a map alone's, as dvdt_open with DVDT_MAP_ONLY gives them.
            dvdt_disc* alone = nullptr;
            // The same path opened by itself must give the same status, and then the same CSV, so
            // a host may use either way in.
            ASSERT_EQ(dvdt_open(path, DVDT_MAP_ONLY, &alone), status);
            EXPECT_STREQ(dvdt_format(disc, DVDT_FORM_CSV, 0, 0), dvdt_format(alone, DVDT_FORM_CSV, 0, 0)) << path;
            // A filter by kind is refused here just as it is for a disc opened alone with
            // DVDT_MAP_ONLY.
            EXPECT_EQ(dvdt_format(disc, DVDT_FORM_TABLE, DVDT_SHOW_FEATURE, 0), nullptr) << path;
            dvdt_close(alone);
        }
        results.push_back(textOf(path) + " " + std::to_string(status));
        // The run's status is built up one disc at a time, starting from DVDT_OK.
        run = dvdt_fold_status(run, status);
        dvdt_close(disc);
    }
    dvdt_shelf_close(walked);
    // The shelf is opened up in its place in the list, so its two discs stand between the first
    // PATH and the one that fails.
    EXPECT_EQ(results, (std::vector<std::string>{utf8(kSample) + " 0", below(shelf, {"a"}) + " 0",
                                                 below(shelf, {"c.iso"}) + " 0", utf8(work / "nowhere") + " 3",
                                                 utf8(bare) + " 4"}));
    // The statuses come as 0, 0, 0, 3 and 4, and the fold keeps the first failure, 3.
    EXPECT_EQ(run, DVDT_NO_SUCH_PATH);
    // Nothing to read is a walk that ends at once.
    ASSERT_EQ(dvdt_shelf_open_list(nullptr, 0, -1, 0, &walked), DVDT_OK);
    const char* path = "untouched";
    dvdt_disc* disc = nullptr;
    // A NULL list is accepted when the count is 0, and its first item is already the end.
    EXPECT_EQ(dvdt_shelf_next(walked, &path, &disc), DVDT_SHELF_END);
    EXPECT_EQ(path, nullptr);
    dvdt_shelf_close(walked);
}

TEST(Contract, AListWithANullOrAnUnknownFlagIsRefused) {
    const std::string sample = utf8(kSample);
    // The count decides whether the NULL is seen: with 2 it is part of the list, with 1 the list
    // is the sample alone. That lets the same array serve the cases that are refused for another
    // reason.
    const char* withNull[] = {sample.c_str(), nullptr};
    struct Case {
        const char* what;
        const char* const* paths;
        size_t count;
        int maxDepth;
        unsigned flags;
    } cases[] = {{"no list with a count", nullptr, 1, -1, 0},
                 {"a NULL PATH", withNull, 2, -1, 0},
                 {"a depth below -1", withNull, 1, -2, 0},
                 {"an unknown flag", withNull, 1, -1, 2}};
    for (const Case& c : cases) {
        // Starts as a value that is not null, to prove that every refusal clears it.
        dvdt_shelf* shelf = reinterpret_cast<dvdt_shelf*>(&shelf);
        EXPECT_EQ(dvdt_shelf_open_list(c.paths, c.count, c.maxDepth, c.flags, &shelf), DVDT_BAD_ARGUMENT) << c.what;
        EXPECT_EQ(shelf, nullptr) << c.what;
    }
    // The list is valid here, so only the missing output can be the reason.
    EXPECT_EQ(dvdt_shelf_open_list(withNull, 1, -1, 0, nullptr), DVDT_BAD_ARGUMENT);
}

// README's exit statuses: the first failure's; 10 and 11 after every
// failure, 11 rather than 10.
TEST(Contract, FoldingStatusesGivesTheRunsStatus) {
    // The statuses in the order in which a run meets them, and what the run as a whole must end
    // with.
    struct Case {
        std::vector<int> statuses;
        int run;
    } cases[] = {{{}, DVDT_OK},
                 {{DVDT_OK, DVDT_OK}, DVDT_OK},
                 {{DVDT_OK, DVDT_DETAILS_INCOMPLETE, DVDT_OK}, DVDT_DETAILS_INCOMPLETE},
                 {{DVDT_IMAGE_CUT, DVDT_DETAILS_INCOMPLETE}, DVDT_IMAGE_CUT},
                 {{DVDT_DETAILS_INCOMPLETE, DVDT_IMAGE_CUT}, DVDT_IMAGE_CUT},
                 {{DVDT_IMAGE_CUT, DVDT_NO_DISC}, DVDT_NO_DISC},
                 {{DVDT_OK, DVDT_NOT_A_DISC, DVDT_NO_SUCH_PATH}, DVDT_NOT_A_DISC},
                 {{DVDT_NO_SUCH_PATH, DVDT_IMAGE_CUT, DVDT_IMAGE_DAMAGED}, DVDT_NO_SUCH_PATH},
                 {{DVDT_DETAILS_INCOMPLETE, DVDT_MAP_UNREADABLE, DVDT_IMAGE_CUT}, DVDT_MAP_UNREADABLE}};
    // dvdtitles' failed output (9) is the program's own, which it says over
    // the fold once its output is done; the fold is of the discs' statuses.
    for (const Case& c : cases) {
        // DVDT_OK is the starting value, and it is also the result for a run without discs. An
        // example: details incomplete, then a map that cannot be read, then a cut image. The
        // second replaces the first, being a real failure, and the third cannot replace the
        // second.
        int run = DVDT_OK;
        for (const int status : c.statuses) run = dvdt_fold_status(run, status);
        EXPECT_EQ(run, c.run) << ::testing::PrintToString(c.statuses);
    }
}

#ifndef _WIN32
// A link whose target is gone may be a disc's image on a drive not there:
// reported with its name and why, never passed over.
TEST(Contract, ALinkToNothingOnAShelfIsAFailedPath) {
    const fs::path shelf = workFolder();
    sampleCopy(shelf / "a");
    // Both links name a target that does not exist, one with an image's extension and one without,
    // since either could stand for a disc.
    fs::create_symlink("gone.iso", shelf / "b.iso");
    fs::create_symlink("gone", shelf / "c");
    // Each link gives an item with status 3, even the one whose name says nothing of a disc, and
    // the walk carries on after the first.
    EXPECT_EQ(walk(shelf), (std::vector<std::string>{below(shelf, {"a"}) + " 0", below(shelf, {"b.iso"}) + " 3",
                                                     below(shelf, {"c"}) + " 3"}));
    const std::vector<std::string> paths = {utf8(shelf)};
    const char* given = paths[0].c_str();
    dvdt_shelf* walked = nullptr;
    ASSERT_EQ(dvdt_shelf_open_list(&given, 1, -1, DVDT_MAP_ONLY, &walked), DVDT_OK);
    const char* path = nullptr;
    dvdt_disc* disc = nullptr;
    ASSERT_EQ(dvdt_shelf_next(walked, &path, &disc), DVDT_OK);
    dvdt_close(disc);
    ASSERT_EQ(dvdt_shelf_next(walked, &path, &disc), DVDT_NO_SUCH_PATH);
    ASSERT_NE(disc, nullptr);
    // The message names both the link and its target, so a user can tell which drive or file is
    // absent.
    EXPECT_EQ(std::string(dvdt_error(disc)),
              "cannot reach " + below(shelf, {"b.iso"}) + ": it is a link to gone.iso, which does not exist");
    dvdt_close(disc);
    dvdt_shelf_close(walked);
}
#endif

// The real discs present: their maps as expected.json records them, and
// for those with recorded details the main feature, every call agreeing
// with the JSON.
TEST(RealDiscContract, EveryRealDiscGivesItsRecordedMapThroughTheCalls) {
    // Collects candidates from two places, the named discs and the folders with recorded details,
    // then reads those that are present.
    std::vector<fs::path> discs;
    std::string names = TITLEMAP_FIXTURE_DISCS;
    // The names are parted by commas, with none needed at the end. For "a,b" the first round takes
    // "a" and moves to 2; the second finds no comma, so min gives the length 3 and takes "b"; the
    // next start, 4, ends the loop.
    for (std::size_t from = 0; from <= names.size();) {
        const std::size_t comma = std::min(names.find(',', from), names.size());
        discs.push_back(fs::path(TITLEMAP_FIXTURES_DIR) / names.substr(from, comma - from));
        from = comma + 1;
    }
    const fs::path withDetails = fs::path(TITLEMAP_FIXTURES_DIR) / ".." / "details-fixtures";
    std::error_code missing;
    // With an error code given, a folder that does not exist yields an iterator at its end instead
    // of an exception, and the loop simply has no rounds.
    for (const fs::directory_entry& entry : fs::directory_iterator(withDetails, missing)) {
        if (fs::exists(entry.path() / "expected-details.json")) discs.push_back(entry.path());
    }
    std::size_t read = 0;
    for (const fs::path& disc : discs) {
        // A disc that is not on this machine is passed over without failing.
        if (!fs::exists(disc / "expected.json")) continue;
        SCOPED_TRACE(utf8(disc));
        ++read;
        const Disc opened(utf8(disc));
        EXPECT_EQ(opened.status, DVDT_OK);
        expectAgreesWithJson(opened.disc);
        std::ifstream expectedFile(disc / "expected.json");
        const Json expected = Json::parse(expectedFile);
        // Fatal, because the loop indexes the recorded titles with the library's count.
        ASSERT_EQ(dvdt_title_count(opened.disc), static_cast<int>(expected.at("titles").size()));
        for (int i = 0; i < dvdt_title_count(opened.disc); ++i) {
            dvdt_title_info title;
            title.size = sizeof title;
            ASSERT_EQ(dvdt_title(opened.disc, i, &title), DVDT_OK);
            // Each recorded title is a pair: the title set first, the number in the set second.
            EXPECT_EQ(title.title_set, expected["titles"][static_cast<std::size_t>(i)][0].get<int>());
            EXPECT_EQ(title.number_in_set, expected["titles"][static_cast<std::size_t>(i)][1].get<int>());
        }
        // The main title is compared only where it was recorded; the other discs check the map
        // alone.
        if (fs::exists(disc / "expected-details.json")) {
            std::ifstream detailsFile(disc / "expected-details.json");
            EXPECT_EQ(dvdt_main_title(opened.disc), Json::parse(detailsFile).at("mainTitle").get<int>());
        }
    }
    // Without a single disc the test would pass having checked nothing, so it reports itself as
    // skipped.
    if (read == 0) GTEST_SKIP() << "no real discs in " << TITLEMAP_FIXTURES_DIR;
}

TEST(Contract, EveryStatusHasItsOwnWord) {
    const std::string unknown = dvdt_status_text(1000);
    EXPECT_EQ(unknown, "unknown status");
    // The program's own statuses (usage, its library, its output) are none of the library's.
    for (int status : {1, 2, 7, 9, -2}) EXPECT_EQ(dvdt_status_text(status), unknown) << status;
    std::set<std::string> words;
    // Goes through the core's table, so a status added there is checked here without a change to
    // the test.
    for (const StatusEntry& status : kStatuses) {
        const char* text = dvdt_status_text(status.number);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, status.word) << status.name;
        // insert says in `second` whether the word was new, so two statuses with one word fail
        // here.
        EXPECT_TRUE(words.insert(text).second) << text;
    }
    // Two words are spelled out as well, because the loop alone would follow any change made to
    // the table.
    EXPECT_STREQ(dvdt_status_text(DVDT_NO_SUCH_PATH), "unreachable");
    EXPECT_STREQ(dvdt_status_text(DVDT_IMAGE_CUT), "cut");
}

// The header's enum of statuses, line by line, is the core's table: each
// name, number and comment (the phrase), in order, and nothing besides.
TEST(Contract, TheHeadersStatusesAreTheCoresTable) {
    // The header is read as text, since the phrases are comments, which a compiled program cannot
    // see.
    std::ifstream file(TITLEMAP_API_HEADER);
    std::stringstream text;
    text << file.rdbuf();
    const std::string header = text.str();
    const std::size_t begin = header.find("enum {\n    DVDT_OK");
    ASSERT_NE(begin, std::string::npos);
    // Only the enum's own text is searched, from its opening to the first closing brace with a
    // semicolon.
    const std::string block = header.substr(begin, header.find("};", begin) - begin);
    // The three groups are the name, the number with its sign, and the text of the comment. The
    // comma is optional, as the last entry may go without.
    const std::regex entry(R"(\n    (DVDT_[A-Z_]+) = (-?[0-9]+),? +/\* (.*) \*/)");
    std::vector<std::string> found;
    // The iterator keeps positions inside `block`, which is why that is a named string and not a
    // temporary.
    for (auto match = std::sregex_iterator(block.begin(), block.end(), entry); match != std::sregex_iterator();
         ++match) {
        found.push_back((*match)[1].str() + " " + (*match)[2].str() + " " + (*match)[3].str());
    }
    std::vector<std::string> table;
    for (const StatusEntry& status : kStatuses) {
        table.push_back(std::string(status.name) + " " + std::to_string(status.number) + " " + status.phrase);
    }
    EXPECT_EQ(found, table);
    // An entry laid out differently would not match the pattern and could go unnoticed; its equals
    // sign is counted all the same, and the numbers would differ.
    EXPECT_EQ(static_cast<std::size_t>(std::count(block.begin(), block.end(), '=')), table.size());
}

TEST(Contract, TheVersionIsTheProjects) {
    EXPECT_STREQ(dvdt_version(), TITLEMAP_VERSION_STRING);
    EXPECT_EQ(std::to_string(TITLEMAP_VERSION_MAJOR) + "." + std::to_string(TITLEMAP_VERSION_MINOR) + "." +
                  std::to_string(TITLEMAP_VERSION_PATCH),
              dvdt_version());
    // The number compiled into the library and the one in the header must be the same, which a
    // host can use to tell whether the two belong together.
    EXPECT_EQ(dvdt_version_number(), DVDT_VERSION_NUMBER);
    // Two decimal digits each for the minor and patch numbers: 1.2.3 would give 10203.
    EXPECT_EQ(dvdt_version_number(), DVDT_VERSION_MAJOR * 10000 + DVDT_VERSION_MINOR * 100 + DVDT_VERSION_PATCH);
    EXPECT_EQ(std::to_string(DVDT_VERSION_MAJOR) + "." + std::to_string(DVDT_VERSION_MINOR) + "." +
                  std::to_string(DVDT_VERSION_PATCH),
              dvdt_version());
}

// Every field has its width on every system: a title of 20 program chains
// of 99:59:59, each with a cell of 2^32 - 1 sectors, is longer than 2^32
// milliseconds and larger than 2^32 sectors, and comes back whole on 32-bit
// and 64-bit Windows as on Linux.
TEST(Contract, ALongAndLargeTitleComesBackWhole) {
    const fs::path folder = workFolder();
    constexpr int kChains = 20;
    // The last sector is counted in: from 0 to 0xFFFFFFFE there are 2^32 - 1 sectors, one more
    // than the number itself.
    constexpr std::uint32_t kLastSector = 0xFFFFFFFEu;
    BuiltChain chain;
    chain.time = BuiltTime{99, 59, 59, 0, 1};
    chain.cellSectors = {BuiltSectors{0, kLastSector}};
    TitleSetBuilder set;
    set.audio(audioAttributes(0, 6, 0, "en"));
    std::vector<std::pair<int, int>> chapters;
    // Chapters name their chain by a number that starts at 1, so the loop does as well. Each chain
    // becomes one chapter.
    for (int i = 1; i <= kChains; ++i) {
        set.chain(chain);
        chapters.push_back({i, 1});
    }
    set.title(chapters);
    fs::create_directories(folder / "VIDEO_TS");
    // The one row of the title table leads to title set 1 and to title 1 in it, which is why the
    // file written below has 01 in its name.
    IfoImage::videoManager().table(0xC4, 1, titleTable({{1, 1}})).writeTo(utf8(folder / "VIDEO_TS" / "VIDEO_TS.IFO"));
    const Bytes bytes = set.bytes();
    std::ofstream(folder / "VIDEO_TS" / "VTS_01_0.IFO", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    const Disc disc(utf8(folder));
    ASSERT_EQ(disc.status, DVDT_OK) << textOf(dvdt_json(disc.disc));
    dvdt_title_info title;
    title.size = sizeof title;
    ASSERT_EQ(dvdt_title(disc.disc, 0, &title), DVDT_OK);
    // 359999 seconds for a chain, or 359999000 ms. The part in brackets fits an int, and the
    // 64-bit factor widens the result from there on; twenty chains give 7199980000 ms.
    const std::uint64_t chainMs = ((99 * 60 + 59) * 60 + 59) * std::uint64_t{1000};
    // Widened before the sum, so that the product with twenty chains, 85899345900, is also formed
    // in 64 bits.
    const std::uint64_t cellSectors = std::uint64_t{kLastSector} + 1;
    EXPECT_EQ(title.length_ms, kChains * chainMs);
    // Guards the test itself: should someone lower the number of chains, the totals might fit 32
    // bits and prove nothing.
    EXPECT_GT(title.length_ms, std::uint64_t{1} << 32);
    EXPECT_EQ(title.sectors, kChains * cellSectors);
    EXPECT_GT(title.sectors, std::uint64_t{1} << 32);
    EXPECT_EQ(title.chapters, kChains);
    for (int i = 0; i < kChains; ++i) {
        dvdt_chapter_info chapter;
        chapter.size = sizeof chapter;
        ASSERT_EQ(dvdt_chapter(disc.disc, 0, i, &chapter), DVDT_OK);
        // A chapter starts where the chains before it end. The last one starts at 19 * 359999000 =
        // 6839981000 ms, so the starts pass 32 bits too.
        EXPECT_EQ(chapter.start_ms, static_cast<std::uint64_t>(i) * chainMs) << i;
        EXPECT_EQ(chapter.length_ms, chainMs) << i;
    }
    expectAgreesWithJson(disc.disc);
    // Leaves the totals and the pointer width in the log, which shows for which kind of build they
    // held. The casts make the arguments match %llu on every system.
    std::printf("a title of %d chains of 99:59:59: %llu ms, %llu sectors (%d-bit)\n", kChains,
                static_cast<unsigned long long>(title.length_ms), static_cast<unsigned long long>(title.sectors),
                static_cast<int>(sizeof(void*) * 8));
}

}  // namespace
