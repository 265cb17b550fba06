// A disc's result as JSON: the object that dvdtitles prints for a PATH with
// --json and --jsonl, and the words that every form says a title in.
#ifndef TITLEMAP_DISC_JSON_H
#define TITLEMAP_DISC_JSON_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "disc/result.h"

// A length: "1:52:03.480", the hours, then minutes and seconds in two digits
// and milliseconds in three (a time code's frames are not hundredths).
std::string lengthText(const titlesets::PlaybackTime& length);
// The same length in whole milliseconds, the frames' part rounded half up,
// and as a number of seconds.
long long lengthMilliseconds(const titlesets::PlaybackTime& length);
double lengthSeconds(const titlesets::PlaybackTime& length);
// A program stream number as players take it: "0x80".
std::string streamIdText(int streamId);

// The details of row `i`, when they were read; null otherwise.
const titlesets::TitleResult* detailsOf(const DiscResult& disc, std::size_t i);
// Why row `i` has no details.
std::string detailsError(const DiscResult& disc, std::size_t i);

// What one PATH gave, as its exit status alone would say.
int pathStatus(const std::optional<DiscResult>& disc, const Failure& failure);

// Which rows of a disc an object lists; every row when empty.
using RowFilter = std::function<bool(std::size_t row)>;

// The object of one PATH, its map and details or its failure, as the
// compact text that --jsonl prints. Memory that runs out throws
// std::bad_alloc and leaves nothing behind.
std::string discJson(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure,
                     const RowFilter& shown = {});
// The same object as a tree, for the forms that lay it out otherwise.
nlohmann::ordered_json discObject(const std::string& path, const std::optional<DiscResult>& disc,
                                  const Failure& failure, const RowFilter& shown = {});
// A value as JSON, null where the disc gives none: a null or empty text, a 0.
nlohmann::ordered_json nullable(const char* text);
nlohmann::ordered_json nullable(const std::string& text);
nlohmann::ordered_json nullable(int number);
// The JSON text of `value` as dvdtitles prints it: UTF-8 always, a byte
// that is not UTF-8 as U+FFFD; `indent` as dump's, -1 for compact.
std::string jsonText(const nlohmann::ordered_json& value, int indent);

// The pieces that the object is written with, as text, member by member:
// no tree of JSON values is held while it is made (the library's tree
// allocates in its destructor and leaks in its list constructor when
// memory runs out, where a string only throws). Each scalar is the
// library's own compact dump of it, so that the text is what a tree's
// dump(-1) would have been, byte for byte.
std::string jsonScalar(const nlohmann::ordered_json& value);
extern const char kJsonNull[];  // "null"
// A value, or null where the disc gives none: a null or empty text, a 0, no number.
std::string jsonTextOrNull(const char* text);
std::string jsonTextOrNull(const std::string& text);
std::string jsonNumberOrNull(int number);
template <typename Number>
std::string jsonNumberOrNull(const std::optional<Number>& number) {
    return number ? jsonScalar(*number) : kJsonNull;
}

// Members of an object, or items of an array, joined as the compact dump joins them.
class JsonMembers {
public:
    JsonMembers(char open, char close) : open_(open), close_(close) {}
    JsonMembers& add(const char* key, const std::string& value);  // `key` plain ASCII
    JsonMembers& add(const std::string& item);
    std::string text() const;

private:
    char open_;
    char close_;
    std::string text_;
};
inline JsonMembers jsonObject() { return JsonMembers('{', '}'); }
inline JsonMembers jsonArray() { return JsonMembers('[', ']'); }

#endif
