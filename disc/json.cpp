/*
 * Builds the JSON for one path by appending to a single string. discJson drives it: appendJsonKey
 * or appendJsonItem must come just before each value, because they decide on a comma from the last
 * byte written. The string and number appenders write the value, jsonScalar and the OrNull
 * functions return one as separate text, and discObject gets its tree by parsing the finished
 * text. The length functions rest on one conversion to milliseconds, so the text and the number of
 * seconds agree.
 */
#include "disc/json.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "disc/details.h"
#include "disc/names.h"
#include "disc/title_fields.h"

using Json = nlohmann::ordered_json;

// The header's extern declaration gives this const external linkage; a namespace-scope const would
// otherwise be local to this file and the header's template could not link to it.
const char kJsonNull[] = "null";

// The library's dump (UTF-8 kept as it is, not as \u escapes) escapes the
// quote, the backslash and the controls below U+0020, five of them by their
// letters; it replaces what is not UTF-8, which is left to it.
void appendJsonString(std::string& json, const char* text, std::size_t length) {
    // Kept so that the fallback below can drop the opening quote and whatever was already copied.
    const std::size_t start = json.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    json += '"';
    std::size_t run = 0;  // the first byte not yet written
    for (std::size_t i = 0; i < length;) {
        const unsigned char c = bytes[i];
        if (c >= 0x80) {
            // 0 where it is not well formed, which is where the library's dump puts U+FFFD.
            const std::size_t sequence = characterLength(bytes + i, length - i);
            if (sequence == 0) {
                // The library then writes the whole text again, with its own quotes, not just the
                // rest of it.
                json.resize(start);
                json += Json(std::string(text, length)).dump(-1, ' ', false, Json::error_handler_t::replace);
                return;
            }
            i += sequence;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        // Bytes that need no escape are copied as one run, up to the byte that does. For a"b the
        // run "a" is flushed at i = 1, the escape follows, run becomes 2, and the last append
        // writes "b".
        json.append(text + run, i - run);
        switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\b': json += "\\b"; break;
        case '\t': json += "\\t"; break;
        case '\n': json += "\\n"; break;
        case '\f': json += "\\f"; break;
        case '\r': json += "\\r"; break;
        default: {
            static const char kHex[] = "0123456789abcdef";
            json += "\\u00";
            json += kHex[c >> 4];
            json += kHex[c & 0xF];
        }
        }
        run = ++i;
    }
    json.append(text + run, length - run);
    json += '"';
}

// As the library's dump writes a double: its own shortest form, null for
// what is not a number.
void appendJsonNumber(std::string& json, double value) {
    if (!std::isfinite(value)) {
        json += kJsonNull;
        return;
    }
    char text[64];
    // to_chars writes no terminating null, so the length comes from the end pointer; it also needs
    // a finite value, which the test above ensures.
    const char* end = nlohmann::detail::to_chars(text, text + sizeof text, value);
    json.append(text, static_cast<std::size_t>(end - text));
}

// The comma, the quoted key and the colon in one step: an object is mostly keys.
void appendJsonKey(std::string& json, const char* key) {
    const std::size_t length = std::strlen(key);
    // A last byte of { or [ means that a container was just opened. A brace inside a text value
    // cannot be mistaken for one, as the value ends in its closing quote.
    const bool comma = !json.empty() && json.back() != '{' && json.back() != '[';
    const std::size_t at = json.size();
    // The 3 is two quotes and the colon: "path" right after { takes 0 + 4 + 3 = 7 bytes. The key
    // is copied unescaped, so it must hold nothing that JSON escapes.
    json.resize(at + (comma ? 1 : 0) + length + 3);
    char* out = &json[at];
    if (comma) *out++ = ',';
    *out++ = '"';
    std::memcpy(out, key, length);
    out[length] = '"';
    out[length + 1] = ':';
}

void appendJsonItem(std::string& json) {
    if (!json.empty() && json.back() != '{' && json.back() != '[') json += ',';
}

std::string jsonScalar(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string jsonScalar(const std::string& text) {
    std::string json;
    json.reserve(text.size() + 2);
    appendJsonString(json, text);
    return json;
}

// Without this overload a plain C string would go to the bool one, since a pointer converts to
// bool ahead of any class type.
std::string jsonScalar(const char* text) { return text != nullptr ? jsonScalar(std::string(text)) : kJsonNull; }

std::string jsonScalar(bool value) { return value ? "true" : "false"; }

std::string jsonScalar(double value) {
    std::string json;
    appendJsonNumber(json, value);
    return json;
}

// Only a null pointer gives null here; an empty C string is written as "", unlike an empty
// std::string in the next overload.
std::string jsonTextOrNull(const char* text) { return text != nullptr ? jsonScalar(text) : kJsonNull; }
std::string jsonTextOrNull(const std::string& text) { return !text.empty() ? jsonScalar(text) : kJsonNull; }
std::string jsonNumberOrNull(int number) { return number != 0 ? jsonScalar(number) : kJsonNull; }

// `value` must already be JSON text, as it is appended unescaped. The opening bracket waits for
// the first member, so an empty text_ means that nothing was added.
JsonMembers& JsonMembers::add(const char* key, const std::string& value) {
    if (text_.empty()) text_ += open_;
    appendJsonKey(text_, key);
    text_ += value;
    return *this;
}

JsonMembers& JsonMembers::add(const std::string& item) {
    if (text_.empty()) text_ += open_;
    appendJsonItem(text_);
    text_ += item;
    return *this;
}

std::string JsonMembers::text() const {
    // The braces make a string of these two characters; parentheses would select the constructor
    // that takes a count and a character.
    if (text_.empty()) return std::string{open_, close_};
    return text_ + close_;
}

// Details are matched to titles by index alone, so a list of another size counts as none. `i` is
// not checked against the size.
const titlesets::TitleResult* detailsOf(const DiscResult& disc, std::size_t i) {
    return disc.detailsRead && disc.details.size() == disc.titles.size() ? &disc.details[i] : nullptr;
}

const std::string& detailsError(const DiscResult& disc, std::size_t i) {
    static const std::string outOfMemory = "out of memory";
    static const std::string unknown = "unknown";
    const titlesets::TitleResult* title = detailsOf(disc, i);
    return title == nullptr ? outOfMemory : title->error.empty() ? unknown : title->error;
}

// Doubling both sides of the division adds half a unit before it truncates: 2 frames at 30 a
// second give (4000 + 30) / 60 = 67 ms. A rate of 0 or less is taken as 1, which avoids a division
// by zero.
long long lengthMilliseconds(const titlesets::PlaybackTime& length) {
    const long long whole = (length.hours * 60LL + length.minutes) * 60 + length.seconds;
    const long long perSecond = length.framesPerSecond > 0 ? length.framesPerSecond : 1;
    return whole * 1000 + (length.frames * 2000LL + perSecond) / (2 * perSecond);
}

// 6723480 ms splits into 1, 52, 03 and 480. The classifier's wholeSeconds cuts the last four
// characters, so the point and three digits must stay.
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

// The mask keeps the low byte, so there are always exactly two hex digits.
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
    std::string json = "{";
    appendJsonKey(json, "path");
    appendJsonString(json, path);
    if (!disc) {
        appendJsonKey(json, "error");
        appendJsonString(json, failure.message);
        appendJsonKey(json, "status");
        json += jsonScalar(failure.status);
        return json += '}';
    }
    if (!disc->image.empty()) {
        appendJsonKey(json, "image");
        appendJsonString(json, disc->image);
    }
    if (!disc->label.empty()) {
        appendJsonKey(json, "label");
        appendJsonString(json, disc->label);
    }
    appendJsonKey(json, "file");
    appendJsonString(json, disc->file);
    if (disc->iso9660) {
        appendJsonKey(json, "fileSystem");
        json += "\"iso9660\"";
    }
    if (disc->backup) {
        appendJsonKey(json, "backup");
        json += "true";
    }
    // These members are absent when details were not read and null when they were read but gave
    // nothing, so a reader can tell the two apart.
    if (disc->detailsRead) {
        appendJsonKey(json, "mainTitle");
        json += jsonNumberOrNull(disc->mainTitle);
        appendJsonKey(json, "mainTitleReason");
        json += jsonTextOrNull(disc->mainTitleReason);
        if (const std::string unknown = mainFeatureUnknown(*disc); !unknown.empty()) {
            appendJsonKey(json, "mainTitleUnknown");
            appendJsonString(json, unknown);
        }
    }
    appendJsonKey(json, "status");
    // Taken from the whole disc, so a row filter does not change it.
    json += jsonScalar(discStatus(*disc));
    appendJsonKey(json, "titles");
    json += '[';
    for (std::size_t i = 0; i < disc->titles.size(); ++i) {
        // Rows are skipped before the comma is placed, so hidden ones leave no stray commas.
        if (shown && !shown(i)) continue;
        appendJsonItem(json);
        appendTitleJson(json, *disc, i);
    }
    json += ']';
    if (disc->imageCut) {
        appendJsonKey(json, "imageCut");
        json += '{';
        appendJsonKey(json, "sectors");
        json += jsonScalar(disc->imageCut->sectors);
        appendJsonKey(json, "recorded");
        json += jsonScalar(disc->imageCut->recorded);
        json += '}';
    }
    if (disc->detailsRead) {
        appendJsonKey(json, "regions");
        // No value gives null, while a list that is present but empty gives [].
        if (disc->regions) {
            json += '[';
            for (const int region : *disc->regions) {
                appendJsonItem(json);
                json += jsonScalar(region);
            }
            json += ']';
        } else {
            json += kJsonNull;
        }
        appendJsonKey(json, "providerId");
        if (disc->providerId) {
            appendJsonString(json, *disc->providerId);
        } else {
            json += kJsonNull;
        }
        appendJsonKey(json, "discId");
        if (disc->discId) {
            appendJsonString(json, *disc->discId);
        } else {
            json += kJsonNull;
        }
    }
    return json += '}';
}

Json discObject(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure,
                const RowFilter& shown) {
    // Parsing the text keeps the tree and the compact form the same in content, and ordered_json
    // keeps the members in the order written.
    return Json::parse(discJson(path, disc, failure, shown));
}

// A name that is not UTF-8 (possible on Linux) appears with U+FFFD for
// each bad byte, so that the output is always valid JSON.
std::string jsonText(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}
