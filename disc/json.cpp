#include "disc/json.h"

#include <cstdio>
#include <utility>

#include "disc/details.h"

namespace {

using Json = nlohmann::ordered_json;

// The detail keys of row `i`, added to its object: null where the title's
// details could not be read, and "detailsError" saying why.
void addDetails(Json& object, const DiscResult& disc, std::size_t i) {
    const titlesets::TitleResult* title = detailsOf(disc, i);
    if (title == nullptr || !title->known) {
        for (const char* key : {"length", "seconds", "frameRate", "chapters", "angles", "video", "audio", "subtitles",
                                "chapterList", "bytes"}) {
            object[key] = nullptr;
        }
        object["detailsError"] = detailsError(disc, i);
        return;
    }
    const titlesets::TitleDetails& details = title->details;
    object["length"] = lengthText(details.length);
    object["seconds"] = lengthSeconds(details.length);
    object["frameRate"] = details.length.frameRate();
    object["chapters"] = details.chapters;
    object["angles"] = details.angles;
    object["video"] = {{"standard", nullable(details.picture.standard)},
                       {"aspect", nullable(details.picture.aspect)},
                       {"width", nullable(details.picture.width)},
                       {"height", nullable(details.picture.height)}};
    Json audio = Json::array();
    for (const titlesets::AudioStream& stream : details.audio) {
        audio.push_back({{"format", nullable(stream.format)},
                         {"channels", stream.channels},
                         {"sampleRate", nullable(stream.sampleRate)},
                         {"language", nullable(stream.language)},
                         {"kind", nullable(stream.kind)},
                         {"streamId", stream.streamId ? Json(streamIdText(*stream.streamId)) : Json(nullptr)},
                         {"bitsPerSample", stream.bitsPerSample ? Json(*stream.bitsPerSample) : Json(nullptr)}});
    }
    object["audio"] = std::move(audio);
    Json subtitles = Json::array();
    for (const titlesets::SubtitleStream& stream : details.subtitles) {
        subtitles.push_back({{"language", nullable(stream.language)},
                             {"kind", nullable(stream.kind)},
                             {"streamId", streamIdText(stream.streamId)}});
    }
    object["subtitles"] = std::move(subtitles);
    Json chapters = Json::array();
    for (const titlesets::Chapter& chapter : details.chapterList) {
        chapters.push_back({{"start", lengthSeconds(chapter.start)}, {"length", lengthSeconds(chapter.length)}});
    }
    object["chapterList"] = std::move(chapters);
    object["bytes"] = details.bytes;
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

Json discObject(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure,
                const RowFilter& shown) {
    Json object = {{"path", path}};
    if (!disc) {
        object["error"] = failure.message;
        object["status"] = failure.status;
        return object;
    }
    if (!disc->image.empty()) object["image"] = disc->image;
    if (!disc->label.empty()) object["label"] = disc->label;
    object["file"] = disc->file;
    if (disc->iso9660) object["fileSystem"] = "iso9660";
    if (disc->backup) object["backup"] = true;
    if (disc->detailsRead) {
        object["mainTitle"] = nullable(disc->mainTitle);
        if (const std::string unknown = mainFeatureUnknown(*disc); !unknown.empty()) object["mainTitleUnknown"] = unknown;
    }
    object["status"] = discStatus(*disc);
    Json titles = Json::array();
    for (std::size_t i = 0; i < disc->titles.size(); ++i) {
        if (shown && !shown(i)) continue;
        Json title = {{"title", i + 1},
                      {"titleSet", disc->titles[i].vtsNumber},
                      {"titleNumber", disc->titles[i].vtsTitleNumber}};
        if (disc->detailsRead) addDetails(title, *disc, i);
        // Where the title's set was read through another file system than the map.
        if (knownDetails(*disc, i) != nullptr && disc->titleSetsThroughIso9660.count(disc->titles[i].vtsNumber) != 0) {
            title["fileSystem"] = "iso9660";
        }
        titles.push_back(std::move(title));
    }
    object["titles"] = std::move(titles);
    if (disc->imageCut) object["imageCut"] = {{"sectors", disc->imageCut->sectors}, {"recorded", disc->imageCut->recorded}};
    if (disc->detailsRead) {
        object["regions"] = disc->regions ? Json(*disc->regions) : Json(nullptr);
        object["providerId"] = disc->providerId ? Json(*disc->providerId) : Json(nullptr);
    }
    return object;
}

// A name that is not UTF-8 (possible on Linux) appears with U+FFFD for
// each bad byte, so that the output is always valid JSON.
std::string jsonText(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}
