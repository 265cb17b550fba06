#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "disc/details.h"
#include "disc/json.h"
#include "messages.h"

namespace {

using Json = nlohmann::ordered_json;

// The heading's name: the file, or the image, its volume name in brackets
// when it has one, and the file within it.
std::string headingName(const DiscResult& disc) {
    if (disc.image.empty()) return disc.file;
    return disc.image + (disc.label.empty() ? "" : " [" + disc.label + "]") + ": " + disc.file;
}

// Channels as speakers are counted: 6 is 5.1, 2 is 2.0, 1 is 1.0 (mono).
std::string channelLayout(int channels) {
    if (channels >= 6) return std::to_string(channels - 1) + ".1";
    return std::to_string(channels) + ".0";
}

// "en ac3 5.1", "en lpcm 24-bit 2.0".
std::string streamText(const titlesets::AudioStream& audio) {
    const std::string depth = audio.bitsPerSample ? " " + std::to_string(*audio.bitsPerSample) + "-bit" : "";
    return listedLanguage(audio.language) + " " + (audio.format != nullptr ? audio.format : "unknown") + depth + " " +
           channelLayout(audio.channels);
}

// "en ac3 5.1, und ac3 2.0"; "-" without streams.
std::string audioText(const titlesets::TitleDetails& details) {
    std::string text;
    for (const titlesets::AudioStream& audio : details.audio) {
        if (!text.empty()) text += ", ";
        text += streamText(audio);
    }
    return text.empty() ? "-" : text;
}

std::string subtitleText(const titlesets::TitleDetails& details) {
    std::string text;
    for (const titlesets::SubtitleStream& subtitle : details.subtitles) {
        if (!text.empty()) text += ", ";
        text += listedLanguage(subtitle.language);
    }
    return text.empty() ? "-" : text;
}

// ", main feature 3 (1:52:03.480, 4.82 GiB)" when the disc's details name
// one, ", main feature unknown (title 3 has no details)" when they cannot.
std::string mainFeatureText(const DiscResult& disc) {
    if (const titlesets::TitleDetails* main = mainFeatureDetails(disc)) {
        return ", main feature " + std::to_string(disc.mainTitle) + " (" + lengthText(main->length) + ", " +
               sizeText(main->bytes) + ")";
    }
    const std::string unknown = mainFeatureUnknown(disc);
    return unknown.empty() ? "" : ", main feature unknown (" + unknown + ")";
}

// ", all regions, provider DVDAuthor 0.7.2": what the video manager's
// header says, the provider last since its text may hold anything.
std::string discFactsText(const DiscResult& disc) {
    const std::string regions = regionsText(disc);
    return (regions.empty() ? "" : ", " + regions) + (disc.providerId ? ", provider " + *disc.providerId : "");
}

// A stream's number, "0x80", or "-" where the format gives none.
std::string streamIdOrDash(const std::optional<int>& streamId) { return streamId ? streamIdText(*streamId) : "-"; }

// The lines under a title: its size and a line per stream with
// `options.streams`, a line per chapter with `options.chapters`.
void printTitleLines(const titlesets::TitleDetails& details, const OutputOptions& options) {
    if (options.streams) {
        std::printf("       size     %s (%llu bytes)\n", sizeText(details.bytes).c_str(),
                    static_cast<unsigned long long>(details.bytes));
        for (const titlesets::AudioStream& audio : details.audio) {
            std::string line = streamText(audio);
            if (audio.sampleRate != 0) line += " " + std::to_string(audio.sampleRate / 1000) + " kHz";
            if (audio.kind != nullptr) line += std::string(" ") + audio.kind;
            std::printf("       audio    %-4s  %s\n", streamIdOrDash(audio.streamId).c_str(),
                        escapeControls(line).c_str());
        }
        for (const titlesets::SubtitleStream& subtitle : details.subtitles) {
            std::string line = listedLanguage(subtitle.language);
            if (subtitle.kind != nullptr) line += std::string(" ") + subtitle.kind;
            std::printf("       subtitle %-4s  %s\n", streamIdText(subtitle.streamId).c_str(),
                        escapeControls(line).c_str());
        }
    }
    if (options.chapters) {
        for (std::size_t i = 0; i < details.chapterList.size(); ++i) {
            const titlesets::Chapter& chapter = details.chapterList[i];
            std::printf("       chapter %3lu  %s  %s\n", static_cast<unsigned long>(i + 1),
                        lengthText(chapter.start).c_str(), lengthText(chapter.length).c_str());
        }
    }
}

// The map's columns, then length, chapters, angles, audio and subtitles; a
// title without details shows why in their place.
void printWithDetails(const DiscResult& disc, const OutputOptions& options) {
    std::vector<std::string> audio(disc.titles.size());
    std::size_t audioWidth = 5;
    bool anyShown = false;
    for (std::size_t i = 0; i < disc.titles.size(); ++i) {
        if (!titleShown(disc, i, options)) continue;
        anyShown = true;
        const titlesets::TitleResult* title = detailsOf(disc, i);
        audio[i] = title != nullptr && title->known ? escapeControls(audioText(title->details))
                                                    : "(no details: " + escapeControls(detailsError(disc, i)) + ")";
        audioWidth = std::max(audioWidth, audio[i].size());
    }
    // Where the filters leave no title, the heading alone.
    if (!anyShown) return;
    const int width = static_cast<int>(audioWidth);
    std::printf("%5s  %9s  %13s  %11s  %8s  %6s  %-*s  %s\n", "title", "title set", "number in set", "length",
                "chapters", "angles", width, "audio", "subtitles");
    for (std::size_t i = 0; i < disc.titles.size(); ++i) {
        if (!titleShown(disc, i, options)) continue;
        const titlesets::TitleResult* title = detailsOf(disc, i);
        const auto number = static_cast<unsigned long>(i + 1);
        const int titleSet = static_cast<int>(disc.titles[i].vtsNumber);
        const int titleNumber = static_cast<int>(disc.titles[i].vtsTitleNumber);
        if (title == nullptr || !title->known) {
            std::printf("%5lu  %9d  %13d  %11s  %8s  %6s  %s\n", number, titleSet, titleNumber, "-", "-", "-",
                        audio[i].c_str());
            continue;
        }
        const titlesets::TitleDetails& details = title->details;
        std::printf("%5lu  %9d  %13d  %11s  %8d  %6d  %-*s  %s\n", number, titleSet, titleNumber,
                    lengthText(details.length).c_str(), details.chapters, details.angles, width, audio[i].c_str(),
                    escapeControls(subtitleText(details)).c_str());
        printTitleLines(details, options);
    }
}

class TableWriter final : public DiscWriter {
public:
    explicit TableWriter(const OutputOptions& options) : options_(options) {}

    void disc(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure) override {
        write(path, disc, failure);
        std::fflush(stdout);
    }

    void finish() override {}

private:
    void write(const std::string&, const std::optional<DiscResult>& disc, const Failure&) {
        if (!disc) return;
        if (printed_++ > 0) std::printf("\n");
        const auto count = static_cast<unsigned long>(disc->titles.size());
        const std::string facts = disc->detailsRead ? discFactsText(*disc) : "";
        std::printf("%s: %lu title%s%s%s\n", escapeControls(headingName(*disc)).c_str(), count, count == 1 ? "" : "s",
                    mainFeatureText(*disc).c_str(), escapeControls(facts).c_str());
        if (disc->titles.empty()) return;
        if (disc->detailsRead) {
            printWithDetails(*disc, options_);
            return;
        }
        std::printf("%5s  %9s  %13s\n", "title", "title set", "number in set");
        for (std::size_t i = 0; i < disc->titles.size(); ++i) {
            std::printf("%5lu  %9d  %13d\n", static_cast<unsigned long>(i + 1),
                        static_cast<int>(disc->titles[i].vtsNumber), static_cast<int>(disc->titles[i].vtsTitleNumber));
        }
    }

    OutputOptions options_;
    int printed_ = 0;
};

class JsonWriter final : public DiscWriter {
public:
    explicit JsonWriter(const OutputOptions& options) : options_(options) {}

    void disc(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure) override {
        writeJsonElement(discObject(path, disc, failure, shownRows(disc, options_)), written_);
    }

    void finish() override { finishJsonArray(written_); }

private:
    OutputOptions options_;
    std::size_t written_ = 0;
};

}  // namespace

RowFilter shownRows(const std::optional<DiscResult>& disc, const OutputOptions& options) {
    return [&disc, &options](std::size_t row) { return disc && titleShown(*disc, row, options); };
}

bool titleShown(const DiscResult& disc, std::size_t row, const OutputOptions& options) {
    if (!disc.detailsRead) return true;
    if (options.mainOnly && static_cast<std::size_t>(disc.mainTitle) != row + 1) return false;
    if (options.minimumMilliseconds) {
        const titlesets::TitleDetails* details = knownDetails(disc, row);
        return details != nullptr && lengthMilliseconds(details->length) >= *options.minimumMilliseconds;
    }
    return true;
}

std::string sizeText(std::uint64_t bytes) {
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double size = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (size >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
        size /= 1024;
        ++unit;
    }
    // Three significant figures: "4.82 GiB", "312 MiB".
    char text[32];
    std::snprintf(text, sizeof text, size < 10 ? "%.2f %s" : size < 100 ? "%.1f %s" : "%.0f %s", size, units[unit]);
    return text;
}

std::string regionsText(const DiscResult& disc) {
    if (!disc.regions) return {};
    const std::vector<int>& regions = *disc.regions;
    if (regions.empty()) return "no region";
    if (regions.size() == 8) return "all regions";
    std::string text = regions.size() == 1 ? "region " : "regions ";
    for (std::size_t i = 0; i < regions.size(); ++i) text += (i > 0 ? ", " : "") + std::to_string(regions[i]);
    return text;
}

std::string listedLanguage(const std::string& language) { return language.empty() ? "und" : language; }

// Each element as it stands in the whole array's dump(2): its own dump(2)
// with every line indented two spaces more. Strings hold no raw line end.
void writeJsonElement(const Json& element, std::size_t& written) {
    const std::string text = jsonText(element, 2);
    std::string indented;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        indented += "  " + text.substr(from, end - from) + (end < text.size() ? "\n" : "");
        from = end + 1;
    }
    std::printf("%s\n%s", written++ == 0 ? "[" : ",", indented.c_str());
    std::fflush(stdout);
}

void finishJsonArray(std::size_t written) {
    std::printf("%s\n", written == 0 ? "[]" : "\n]");
    std::fflush(stdout);
}

std::unique_ptr<DiscWriter> makeTableWriter(const OutputOptions& options) {
    return std::make_unique<TableWriter>(options);
}

std::unique_ptr<DiscWriter> makeJsonWriter(const OutputOptions& options) {
    return std::make_unique<JsonWriter>(options);
}

int finishOutput(int status) {
    errno = 0;
    const bool flushFailed = std::fflush(stdout) != 0;
    const int number = errno;
    if (!flushFailed && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "dvdtitles: cannot write the output%s%s\n", number != 0 ? ": " : "",
                 number != 0 ? std::strerror(number) : "");
    return kOutputFailed;
}
