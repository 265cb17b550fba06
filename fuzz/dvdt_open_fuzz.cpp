// Fuzzes libdvdtitles' dvdt_open_reader on a disc image held in memory,
// read through the reader's callback from the builder's sparse pieces, so
// that no file is made for an input. The image is read whole and as its
// map alone. Besides crashes, bad accesses and leaks it stops on any break
// of the contract: a status outside the header's, a disc not handed out,
// JSON that does not parse or whose keys disagree with the typed calls (the
// status, the error, the title count, each title's set, number, details and
// lists, the main title), a call that gives more than its count or refuses
// one within it, the two reads with different maps, and a read past the
// image's length or after the call returned.
//
// The input is fuzz_image's sparse medium (fuzz_image.cpp), so that its
// seeds serve here too: bytes 0 and 1 (its medium's fault and the mending
// of tags) are not used, bytes 2-5 give the image's length in sectors, then
// records of a sector number, a count and that many bytes of the sector.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dvdtitles.h"
#include "image_builder.h"

namespace {

using Json = nlohmann::json;

// The builder gives a length of up to 2^32 sectors; a file beyond this
// costs the fuzzer nothing but makes no other image.
constexpr std::uint64_t kLargestImage = std::uint64_t{1} << 40;

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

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
    const BuiltImage* image = nullptr;
    std::uint64_t size = 0;
    bool open = false;  // inside dvdt_open_reader

    static int DVDT_CALL read(void* context, std::uint64_t position, void* buffer, std::size_t length,
                              std::size_t* delivered) {
        const auto& sparse = *static_cast<const SparseImage*>(context);
        require(sparse.open, "a read after dvdt_open_reader returned");
        require(position < sparse.size && length <= sparse.size - position, "a read past the image's length");
        const std::int64_t got = sparse.image->read(position, buffer, length);
        require(got == static_cast<std::int64_t>(length), "the builder's image read short inside its length");
        *delivered = length;
        return 0;
    }
};

int integerOr(const Json& object, const char* key, int otherwise) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number_integer() ? found->get<int>() : otherwise;
}

std::size_t sizeOf(const Json& title, const char* key) {
    const auto found = title.find(key);
    require(found != title.end() && found->is_array(), "a known title without one of its lists");
    return found->size();
}

// One title's typed calls against its JSON object.
void checkTitle(const dvdt_disc* disc, int index, const Json& object, bool mapOnly) {
    dvdt_title_info title{};
    title.size = sizeof title;
    require(dvdt_title(disc, index, &title) == DVDT_OK, "a title within the count refused");
    require(title.title == index + 1 && integerOr(object, "title", -1) == index + 1, "a title numbered otherwise");
    require(integerOr(object, "titleSet", -1) == title.title_set, "a title set that the JSON does not give");
    require(integerOr(object, "titleNumber", -1) == title.number_in_set, "a number in set that the JSON does not give");
    require(title.title_set >= 0 && title.title_set <= 255 && title.number_in_set >= 0 && title.number_in_set <= 255,
            "a map's number beyond a byte");
    const bool hasError = object.contains("detailsError");
    if (mapOnly || !title.known) {
        require(!title.known, "a title known under DVDT_MAP_ONLY");
        require(mapOnly ? title.details_error == nullptr : title.details_error != nullptr,
                "an unknown title's reason, given or missing wrongly");
        require(mapOnly ? !hasError : hasError && object["detailsError"] == title.details_error,
                "an unknown title's reason that the JSON does not give");
        require(title.chapters == 0 && title.audio_count == 0 && title.subtitle_count == 0,
                "an unknown title with lists");
        dvdt_chapter_info chapter{};
        chapter.size = sizeof chapter;
        require(dvdt_chapter(disc, index, 0, &chapter) == DVDT_BAD_ARGUMENT, "a chapter of an unknown title");
        return;
    }
    require(!hasError && title.details_error == nullptr, "a known title with a reason");
    require(object.contains("seconds") && object["seconds"].is_number(), "a known title without its seconds");
    const double milliseconds = object["seconds"].get<double>() * 1000.0;
    require(std::fabs(milliseconds - static_cast<double>(title.length_ms)) <= 1.0, "a length that the JSON does not give");
    require(integerOr(object, "chapters", -1) == title.chapters, "chapters that the JSON does not give");
    require(integerOr(object, "angles", -1) == title.angles, "angles that the JSON does not give");
    require(sizeOf(object, "chapterList") == static_cast<std::size_t>(title.chapters), "a chapter list of another count");
    require(sizeOf(object, "audio") == static_cast<std::size_t>(title.audio_count), "audio streams of another count");
    require(sizeOf(object, "subtitles") == static_cast<std::size_t>(title.subtitle_count),
            "subtitle streams of another count");
    require(object.contains("bytes") && object["bytes"].is_number_unsigned() &&
                object["bytes"].get<std::uint64_t>() == std::uint64_t{title.sectors} * 2048,
            "a size on disc that the JSON does not give");
    for (int chapter = 0; chapter <= title.chapters; ++chapter) {
        dvdt_chapter_info info{};
        info.size = sizeof info;
        require((dvdt_chapter(disc, index, chapter, &info) == DVDT_OK) == (chapter < title.chapters),
                "a chapter call that disagrees with the count");
    }
    for (int stream = 0; stream <= title.audio_count; ++stream) {
        dvdt_audio_info info{};
        info.size = sizeof info;
        const bool given = dvdt_audio(disc, index, stream, &info) == DVDT_OK;
        require(given == (stream < title.audio_count), "an audio call that disagrees with the count");
        if (given) require(integerOr(object["audio"][stream], "channels", -1) == info.channels, "channels that the JSON does not give");
    }
    for (int stream = 0; stream <= title.subtitle_count; ++stream) {
        dvdt_subtitle_info info{};
        info.size = sizeof info;
        require((dvdt_subtitle(disc, index, stream, &info) == DVDT_OK) == (stream < title.subtitle_count),
                "a subtitle call that disagrees with the count");
    }
}

// What one open gave: the map's rows, where it gave a map.
struct MapRead {
    bool hasMap = false;
    std::vector<std::pair<int, int>> rows;
};

// Whether `text` is UTF-8 in which nothing can act on a terminal: no
// control character but the line ends (CRLF in CSV), no DEL, no C1 control
// and no bidirectional control, as every printed form escapes them.
bool inert(const char* text, bool csv) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; bytes[i] != 0;) {
        const unsigned char c = bytes[i];
        if (c == '\n' || (csv && c == '\r' && bytes[i + 1] == '\n')) {
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length == 0 || c > 0xF4) return false;
        std::uint32_t point = c & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            point = point << 6 | (bytes[i + k] & 0x3F);
        }
        const bool bidi = point == 0x200E || point == 0x200F || (point >= 0x202A && point <= 0x202E) ||
                          (point >= 0x2066 && point <= 0x2069);
        if ((point >= 0x80 && point <= 0x9F) || bidi) return false;
        i += length;
    }
    return true;
}

// Every printed form of `disc`: given, inert, and the JSON's element the object of dvdt_json.
void checkForms(const dvdt_disc* disc, const Json& json) {
    for (const int form : {DVDT_FORM_TABLE, DVDT_FORM_SUMMARY, DVDT_FORM_CSV, DVDT_FORM_CSV_SUMMARY}) {
        const char* text = dvdt_format(disc, form, DVDT_SHOW_CHAPTERS | DVDT_SHOW_STREAMS, 0);
        require(text != nullptr, "a form not given");
        require(inert(text, form == DVDT_FORM_CSV || form == DVDT_FORM_CSV_SUMMARY), "a form that is not inert");
    }
    const char* element = dvdt_format(disc, DVDT_FORM_JSON, 0, 0);
    require(element != nullptr, "no JSON element");
    const Json parsed = Json::parse(element, nullptr, false);
    require(!parsed.is_discarded() && parsed == json, "a JSON element that is not dvdt_json's object");
}

MapRead openAndCheck(SparseImage& image, const std::string& path, unsigned flags) {
    dvdt_disc* disc = nullptr;
    dvdt_reader reader{};
    reader.size = sizeof reader;
    reader.context = &image;
    reader.length = image.size;
    reader.read = &SparseImage::read;
    image.open = true;
    const int status = dvdt_open_reader(&reader, path.c_str(), flags, &disc);
    image.open = false;
    // An absurd table may want more memory than the fuzz builds give.
    if (status == DVDT_NO_MEMORY) {
        require(disc == nullptr, "a disc handed out with DVDT_NO_MEMORY");
        return {};
    }
    require(validStatus(status), "a status that the header does not give");
    require(disc != nullptr, "no disc handed out");
    require(dvdt_status(disc) == status, "dvdt_status not dvdt_open's");
    const char* text = dvdt_json(disc);
    require(text != nullptr, "no JSON");
    const Json json = Json::parse(text, nullptr, false);
    require(!json.is_discarded() && json.is_object(), "JSON that does not parse as an object");
    require(integerOr(json, "status", -1) == status, "the JSON's status not dvdt_open's");
    require(json.value("path", "") == path, "the JSON's path not the one given");
    const int count = dvdt_title_count(disc);
    MapRead read;
    const bool failed = status >= DVDT_NO_SUCH_PATH && status <= DVDT_IMAGE_DAMAGED;
    if (failed) {
        require(dvdt_error(disc) != nullptr && json.contains("error") && json["error"] == dvdt_error(disc),
                "a failure whose error the JSON does not give");
        require(count == 0 && !json.contains("titles"), "a failure with titles");
    } else {
        require(dvdt_error(disc) == nullptr, "an error on a disc with its map");
        require(json.contains("titles") && json["titles"].is_array() && json["titles"].size() == static_cast<std::size_t>(count),
                "a title count that the JSON does not give");
        require(count >= 0 && count <= 512, "a title count beyond the map's");
        for (int index = 0; index < count; ++index) {
            checkTitle(disc, index, json["titles"][index], flags == DVDT_MAP_ONLY);
            read.rows.emplace_back(integerOr(json["titles"][index], "titleSet", -1),
                                   integerOr(json["titles"][index], "titleNumber", -1));
        }
        dvdt_title_info past{};
        past.size = sizeof past;
        require(dvdt_title(disc, count, &past) == DVDT_BAD_ARGUMENT, "a title past the count given");
        read.hasMap = true;
    }
    const int main = dvdt_main_title(disc);
    const auto mainTitle = json.find("mainTitle");
    require(mainTitle == json.end() || mainTitle->is_null() ? main == 0 : mainTitle->is_number_integer() && mainTitle->get<int>() == main,
            "a main title that the JSON does not give");
    require(main >= 0 && main <= count && (flags != DVDT_MAP_ONLY || main == 0), "a main title beyond the titles");
    for (int index = 0; index < dvdt_problem_count(disc); ++index) {
        int kind = -1;
        const char* message = nullptr;
        require(dvdt_problem(disc, index, &kind, &message) == DVDT_OK && message != nullptr, "a problem not given");
    }
    checkForms(disc, json);
    dvdt_close(disc);
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const BuiltImage built = imageOfFuzzInput(Bytes(data, data + size));
    SparseImage image;
    image.image = &built;
    image.size = built.size < kLargestImage ? built.size : kLargestImage;
    const std::string path = "fuzz.iso";
    const MapRead whole = openAndCheck(image, path, 0);
    const MapRead map = openAndCheck(image, path, DVDT_MAP_ONLY);
    // The details are read after the map, from the same image.
    if (whole.hasMap && map.hasMap) require(whole.rows == map.rows, "two maps of one image");
    return 0;
}
