// Fuzzes what libdvdtitles writes of a disc, on the discs that
// fuzz_dvdt_open's inputs give (the same image in memory, opened whole and
// as its map alone, held to the same contract: dvdt_open_check.h). Beside
// that contract it stops where dvdt_json is not given, is another text
// when asked again, does not parse as an object or disagrees with the
// typed calls (the status, the path, the error, the title count, each
// title's set, number, reason, length, counts, lists and size, the main
// title), where a printed form is not given or not inert
// (a control, C1 or bidirectional character, or bytes that are not UTF-8),
// where a CSV row has other columns than its header, and where the JSON
// form's element is not dvdt_json's object.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dvdt_open_check.h"

namespace {

using Json = nlohmann::json;

int integerOr(const Json& object, const char* key, int otherwise) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number_integer() ? found->get<int>() : otherwise;
}

std::size_t sizeOf(const Json& title, const char* key) {
    const auto found = title.find(key);
    require(found != title.end() && found->is_array(), "a known title without one of its lists");
    return found->size();
}

// One title's JSON object against its typed calls.
void checkTitle(const dvdt_disc* disc, int index, const Json& object, bool mapOnly) {
    dvdt_title_info title{};
    title.size = sizeof title;
    require(dvdt_title(disc, index, &title) == DVDT_OK, "a title within the count refused");
    require(integerOr(object, "title", -1) == index + 1, "a title numbered otherwise");
    require(integerOr(object, "titleSet", -1) == title.title_set, "a title set that the JSON does not give");
    require(integerOr(object, "titleNumber", -1) == title.number_in_set, "a number in set that the JSON does not give");
    const bool hasError = object.contains("detailsError");
    if (mapOnly || !title.known) {
        require(mapOnly ? !hasError : hasError && object["detailsError"] == title.details_error,
                "an unknown title's reason that the JSON does not give");
        return;
    }
    require(!hasError, "a known title with a reason in the JSON");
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
    for (int stream = 0; stream < title.audio_count; ++stream) {
        dvdt_audio_info info{};
        info.size = sizeof info;
        require(dvdt_audio(disc, index, stream, &info) == DVDT_OK &&
                    integerOr(object["audio"][static_cast<std::size_t>(stream)], "channels", -1) == info.channels,
                "channels that the JSON does not give");
    }
}

// dvdt_json's object against the typed calls.
Json checkJson(const dvdt_disc* disc, int status, unsigned flags) {
    const char* text = dvdt_json(disc);
    require(text != nullptr, "no JSON");
    require(dvdt_json(disc) == text, "dvdt_json's text not kept");
    const Json json = Json::parse(text, nullptr, false);
    require(!json.is_discarded() && json.is_object(), "JSON that does not parse as an object");
    require(integerOr(json, "status", -1) == status, "the JSON's status not dvdt_open's");
    require(json.value("path", "") == kFuzzImageName, "the JSON's path not the one given");
    const int count = dvdt_title_count(disc);
    if (dvdt_error(disc) != nullptr) {
        require(json.contains("error") && json["error"] == dvdt_error(disc), "a failure whose error the JSON does not give");
        require(!json.contains("titles"), "a failure with titles in the JSON");
    } else {
        require(json.contains("titles") && json["titles"].is_array() && json["titles"].size() == static_cast<std::size_t>(count),
                "a title count that the JSON does not give");
        for (int index = 0; index < count; ++index) {
            checkTitle(disc, index, json["titles"][static_cast<std::size_t>(index)], flags == DVDT_MAP_ONLY);
        }
    }
    const int main = dvdt_main_title(disc);
    const auto mainTitle = json.find("mainTitle");
    require(mainTitle == json.end() || mainTitle->is_null() ? main == 0 : mainTitle->is_number_integer() && mainTitle->get<int>() == main,
            "a main title that the JSON does not give");
    return json;
}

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

// The fields in each row of `text` (RFC 4180: each row ends in CRLF, a
// field in quotes where it holds a comma, a quote or a line end); none
// where a quote is left open or the text does not end a row.
std::vector<std::size_t> csvFieldCounts(const char* text) {
    std::vector<std::size_t> rows;
    std::size_t fields = 1;
    bool quoted = false;
    for (const char* c = text; *c != 0; ++c) {
        if (quoted) {
            if (*c == '"' && c[1] == '"') {
                ++c;
            } else if (*c == '"') {
                quoted = false;
            }
        } else if (*c == '"') {
            quoted = true;
        } else if (*c == ',') {
            ++fields;
        } else if (*c == '\r' && c[1] == '\n') {
            ++c;
            rows.push_back(fields);
            fields = 1;
        }
    }
    const bool ended = text[0] != 0 && !quoted && fields == 1 && text[std::strlen(text) - 1] == '\n';
    return ended ? rows : std::vector<std::size_t>{};
}

// Whether `rows` are one or more CSV rows, each with the columns of the header line `header`.
bool csvColumnsAgree(const char* rows, const char* header) {
    const std::vector<std::size_t> columns = csvFieldCounts(header);
    const std::vector<std::size_t> widths = csvFieldCounts(rows);
    return columns.size() == 1 && !widths.empty() &&
           std::all_of(widths.begin(), widths.end(), [&](std::size_t width) { return width == columns[0]; });
}

// Every printed form of `disc`: given, inert, the CSV's rows as wide as
// their header, and the JSON's element the object of dvdt_json.
void checkForms(const dvdt_disc* disc, const Json& json, unsigned flags) {
    for (const int form : {DVDT_FORM_TABLE, DVDT_FORM_SUMMARY, DVDT_FORM_CSV, DVDT_FORM_CSV_SUMMARY}) {
        const char* text = dvdt_format(disc, form, DVDT_SHOW_CHAPTERS | DVDT_SHOW_STREAMS, 0);
        require(text != nullptr, "a form not given");
        require(inert(text, form == DVDT_FORM_CSV || form == DVDT_FORM_CSV_SUMMARY), "a form that is not inert");
    }
    const int csvForm = flags == DVDT_MAP_ONLY ? DVDT_FORM_CSV | DVDT_FORM_MAP_ONLY : DVDT_FORM_CSV;
    require(csvColumnsAgree(dvdt_format(disc, DVDT_FORM_CSV, 0, 0), dvdt_csv_header(csvForm)),
            "CSV rows with other columns than their header");
    require(csvColumnsAgree(dvdt_format(disc, DVDT_FORM_CSV_SUMMARY, 0, 0), dvdt_csv_header(DVDT_FORM_CSV_SUMMARY)),
            "a CSV summary with other columns than its header");
    const char* element = dvdt_format(disc, DVDT_FORM_JSON, 0, 0);
    require(element != nullptr, "no JSON element");
    const Json parsed = Json::parse(element, nullptr, false);
    require(!parsed.is_discarded() && parsed == json, "a JSON element that is not dvdt_json's object");
}

void checkWritten(const dvdt_disc* disc, int status, unsigned flags) {
    checkForms(disc, checkJson(disc, status, flags), flags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzDvdtOpen(data, size, &checkWritten);
    return 0;
}
