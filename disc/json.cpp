#include "disc/json.h"

#include <cstdio>
#include <utility>

#include "disc/details.h"
#include "disc/title_fields.h"

using Json = nlohmann::ordered_json;

const char kJsonNull[] = "null";

std::string jsonScalar(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string jsonTextOrNull(const char* text) { return text != nullptr ? jsonScalar(text) : kJsonNull; }
std::string jsonTextOrNull(const std::string& text) { return !text.empty() ? jsonScalar(text) : kJsonNull; }
std::string jsonNumberOrNull(int number) { return number != 0 ? jsonScalar(number) : kJsonNull; }

JsonMembers& JsonMembers::add(const char* key, const std::string& value) {
    text_ += text_.empty() ? open_ : ',';
    text_ += '"';
    text_ += key;
    text_ += "\":";
    text_ += value;
    return *this;
}

JsonMembers& JsonMembers::add(const std::string& item) {
    text_ += text_.empty() ? open_ : ',';
    text_ += item;
    return *this;
}

std::string JsonMembers::text() const {
    if (text_.empty()) return std::string{open_, close_};
    return text_ + close_;
}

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
    JsonMembers members = jsonObject();
    members.add("path", jsonScalar(path));
    if (!disc) {
        members.add("error", jsonScalar(failure.message)).add("status", jsonScalar(failure.status));
        return members.text();
    }
    if (!disc->image.empty()) members.add("image", jsonScalar(disc->image));
    if (!disc->label.empty()) members.add("label", jsonScalar(disc->label));
    members.add("file", jsonScalar(disc->file));
    if (disc->iso9660) members.add("fileSystem", jsonScalar("iso9660"));
    if (disc->backup) members.add("backup", jsonScalar(true));
    if (disc->detailsRead) {
        members.add("mainTitle", jsonNumberOrNull(disc->mainTitle));
        members.add("mainTitleReason", jsonTextOrNull(disc->mainTitleReason));
        if (const std::string unknown = mainFeatureUnknown(*disc); !unknown.empty()) {
            members.add("mainTitleUnknown", jsonScalar(unknown));
        }
    }
    members.add("status", jsonScalar(discStatus(*disc)));
    JsonMembers titles = jsonArray();
    for (std::size_t i = 0; i < disc->titles.size(); ++i) {
        if (shown && !shown(i)) continue;
        titles.add(titleJson(*disc, i));
    }
    members.add("titles", titles.text());
    if (disc->imageCut) {
        members.add("imageCut", jsonObject()
                                    .add("sectors", jsonScalar(disc->imageCut->sectors))
                                    .add("recorded", jsonScalar(disc->imageCut->recorded))
                                    .text());
    }
    if (disc->detailsRead) {
        if (disc->regions) {
            JsonMembers regions = jsonArray();
            for (const int region : *disc->regions) regions.add(jsonScalar(region));
            members.add("regions", regions.text());
        } else {
            members.add("regions", kJsonNull);
        }
        members.add("providerId", disc->providerId ? jsonScalar(*disc->providerId) : kJsonNull);
        members.add("discId", disc->discId ? jsonScalar(*disc->discId) : kJsonNull);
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
