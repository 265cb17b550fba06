#include "disc/json.h"

#include <cstdio>
#include <utility>

#include "disc/details.h"

namespace {

using Json = nlohmann::ordered_json;

// The object is written as text, member by member, and no tree of JSON
// values is ever held: the library's JSON tree allocates in its destructor
// and leaks in its list constructor when memory runs out, where a string
// only throws. Each scalar is the library's own dump of it, so that the
// text is what a tree's dump(-1) would have been, byte for byte.
std::string scalar(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

const std::string kNull = "null";

std::string textOrNull(const char* text) { return text != nullptr ? scalar(text) : kNull; }
std::string textOrNull(const std::string& text) { return !text.empty() ? scalar(text) : kNull; }
std::string numberOrNull(int number) { return number != 0 ? scalar(number) : kNull; }
template <typename Number>
std::string numberOrNull(const std::optional<Number>& number) { return number ? scalar(*number) : kNull; }

// Members of an object, or items of an array, joined as the compact dump joins them.
class Members {
public:
    explicit Members(char open, char close) : open_(open), close_(close) {}
    Members& add(const char* key, const std::string& value) {
        text_ += text_.empty() ? open_ : ',';
        text_ += '"';
        text_ += key;  // the keys are plain ASCII names
        text_ += "\":";
        text_ += value;
        return *this;
    }
    Members& add(const std::string& item) {
        text_ += text_.empty() ? open_ : ',';
        text_ += item;
        return *this;
    }
    std::string text() const {
        if (text_.empty()) return std::string{open_, close_};
        return text_ + close_;
    }

private:
    char open_;
    char close_;
    std::string text_;
};

Members object() { return Members('{', '}'); }
Members array() { return Members('[', ']'); }

// The detail members of row `i`: null where the title's details could not
// be read, and "detailsError" saying why.
void addDetails(Members& title, const DiscResult& disc, std::size_t i) {
    const titlesets::TitleResult* result = detailsOf(disc, i);
    if (result == nullptr || !result->known) {
        for (const char* key : {"length", "seconds", "frameRate", "chapters", "angles", "video", "audio", "subtitles",
                                "chapterList", "bytes", "cells", "kind", "kindReason", "relatedTitles"}) {
            title.add(key, kNull);
        }
        title.add("detailsError", scalar(detailsError(disc, i)));
        return;
    }
    const titlesets::TitleDetails& details = result->details;
    title.add("length", scalar(lengthText(details.length)))
        .add("seconds", scalar(lengthSeconds(details.length)))
        .add("frameRate", scalar(details.length.frameRate()))
        .add("chapters", scalar(details.chapters))
        .add("angles", scalar(details.angles));
    title.add("video", object()
                           .add("standard", textOrNull(details.picture.standard))
                           .add("aspect", textOrNull(details.picture.aspect))
                           .add("width", numberOrNull(details.picture.width))
                           .add("height", numberOrNull(details.picture.height))
                           .text());
    Members audio = array();
    for (const titlesets::AudioStream& stream : details.audio) {
        audio.add(object()
                      .add("format", textOrNull(stream.format))
                      .add("channels", scalar(stream.channels))
                      .add("sampleRate", numberOrNull(stream.sampleRate))
                      .add("language", textOrNull(stream.language))
                      .add("kind", textOrNull(stream.kind))
                      .add("streamId", stream.streamId ? scalar(streamIdText(*stream.streamId)) : kNull)
                      .add("bitsPerSample", numberOrNull(stream.bitsPerSample))
                      .text());
    }
    title.add("audio", audio.text());
    Members subtitles = array();
    for (const titlesets::SubtitleStream& stream : details.subtitles) {
        subtitles.add(object()
                          .add("language", textOrNull(stream.language))
                          .add("kind", textOrNull(stream.kind))
                          .add("streamId", scalar(streamIdText(stream.streamId)))
                          .text());
    }
    title.add("subtitles", subtitles.text());
    Members chapters = array();
    for (const titlesets::Chapter& chapter : details.chapterList) {
        chapters.add(object()
                         .add("start", scalar(lengthSeconds(chapter.start)))
                         .add("length", scalar(lengthSeconds(chapter.length)))
                         .text());
    }
    title.add("chapterList", chapters.text());
    title.add("bytes", scalar(details.bytes));
    Members cells = array();
    for (const titlesets::Cell& cell : details.cells) {
        cells.add(object()
                      .add("vobId", scalar(cell.vobId))
                      .add("cellId", scalar(cell.cellId))
                      .add("firstSector", scalar(cell.firstSector))
                      .add("lastSector", scalar(cell.lastSector))
                      .add("seconds", scalar(lengthSeconds(cell.time)))
                      .text());
    }
    title.add("cells", cells.text());
    const KindOfTitle* kind = i < disc.kinds.size() && disc.kinds[i].known ? &disc.kinds[i] : nullptr;
    title.add("kind", kind != nullptr ? scalar(kindName(kind->kind)) : kNull);
    title.add("kindReason", kind != nullptr ? scalar(kind->reason) : kNull);
    if (kind == nullptr) {
        title.add("relatedTitles", kNull);
    } else {
        Members related = array();
        for (const int number : kind->relatedTitles) related.add(scalar(number));
        title.add("relatedTitles", related.text());
    }
}

}  // namespace

const titlesets::TitleResult* detailsOf(const DiscResult& disc, std::size_t i) {
    return disc.detailsRead && disc.details.size() == disc.titles.size() ? &disc.details[i] : nullptr;
}

std::string detailsError(const DiscResult& disc, std::size_t i) {
    const titlesets::TitleResult* title = detailsOf(disc, i);
    return title == nullptr ? "out of memory" : title->error.empty() ? "unknown" : title->error;
}

long long lengthMilliseconds(const titlesets::PlaybackTime& length) {
    const long long whole = (length.hours * 60LL + length.minutes) * 60 + length.seconds;
    const long long perSecond = length.framesPerSecond > 0 ? length.framesPerSecond : 1;
    return whole * 1000 + (length.frames * 2000LL + perSecond) / (2 * perSecond);
}

std::string lengthText(const titlesets::PlaybackTime& length) {
    const long long milliseconds = lengthMilliseconds(length);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", milliseconds / 3600000, milliseconds / 60000 % 60,
                  milliseconds / 1000 % 60, milliseconds % 1000);
    return text;
}

double lengthSeconds(const titlesets::PlaybackTime& length) {
    return static_cast<double>(lengthMilliseconds(length)) / 1000;
}

std::string streamIdText(int streamId) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(streamId) & 0xFFu);
    return text;
}

Json nullable(const char* text) { return text != nullptr ? Json(text) : Json(nullptr); }
Json nullable(const std::string& text) { return !text.empty() ? Json(text) : Json(nullptr); }
Json nullable(int number) { return number != 0 ? Json(number) : Json(nullptr); }

int pathStatus(const std::optional<DiscResult>& disc, const Failure& failure) {
    return disc ? discStatus(*disc) : failure.status;
}

std::string discJson(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure,
                     const RowFilter& shown) {
    Members members = object();
    members.add("path", scalar(path));
    if (!disc) {
        members.add("error", scalar(failure.message)).add("status", scalar(failure.status));
        return members.text();
    }
    if (!disc->image.empty()) members.add("image", scalar(disc->image));
    if (!disc->label.empty()) members.add("label", scalar(disc->label));
    members.add("file", scalar(disc->file));
    if (disc->iso9660) members.add("fileSystem", scalar("iso9660"));
    if (disc->backup) members.add("backup", scalar(true));
    if (disc->detailsRead) {
        members.add("mainTitle", numberOrNull(disc->mainTitle));
        members.add("mainTitleReason", textOrNull(disc->mainTitleReason));
        if (const std::string unknown = mainFeatureUnknown(*disc); !unknown.empty()) {
            members.add("mainTitleUnknown", scalar(unknown));
        }
    }
    members.add("status", scalar(discStatus(*disc)));
    Members titles = array();
    for (std::size_t i = 0; i < disc->titles.size(); ++i) {
        if (shown && !shown(i)) continue;
        Members title = object();
        title.add("title", scalar(i + 1))
            .add("titleSet", scalar(disc->titles[i].vtsNumber))
            .add("titleNumber", scalar(disc->titles[i].vtsTitleNumber));
        if (disc->detailsRead) addDetails(title, *disc, i);
        // Where the title's set was read through another file system than the map.
        if (knownDetails(*disc, i) != nullptr && disc->titleSetsThroughIso9660.count(disc->titles[i].vtsNumber) != 0) {
            title.add("fileSystem", scalar("iso9660"));
        }
        titles.add(title.text());
    }
    members.add("titles", titles.text());
    if (disc->imageCut) {
        members.add("imageCut", object()
                                    .add("sectors", scalar(disc->imageCut->sectors))
                                    .add("recorded", scalar(disc->imageCut->recorded))
                                    .text());
    }
    if (disc->detailsRead) {
        if (disc->regions) {
            Members regions = array();
            for (const int region : *disc->regions) regions.add(scalar(region));
            members.add("regions", regions.text());
        } else {
            members.add("regions", kNull);
        }
        members.add("providerId", disc->providerId ? scalar(*disc->providerId) : kNull);
        members.add("discId", disc->discId ? scalar(*disc->discId) : kNull);
    }
    return members.text();
}

Json discObject(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure,
                const RowFilter& shown) {
    return Json::parse(discJson(path, disc, failure, shown));
}

// A name that is not UTF-8 (possible on Linux) appears with U+FFFD for
// each bad byte, so that the output is always valid JSON.
std::string jsonText(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}
