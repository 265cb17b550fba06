// The line-shaped forms of dvdtitles' output: JSON Lines, CSV and the
// one-line summary of each disc. Like the table and the JSON array, each
// disc is written and flushed as soon as it has been read.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "details.h"
#include "names.h"
#include "output.h"

namespace {

using Json = nlohmann::ordered_json;

void writeLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A failure's short form, by its exit status.
std::string shortForm(int status) {
    switch (status) {
    case kNoSuchPath: return "unreachable";
    case kNoVideoManager: return "no disc";
    case kNotAVideoManager: return "not a disc";
    case kMapUnreadable: return "map unreadable";
    case kLibraryUnusable: return "library unusable";
    case kImageUnreadable: return "image unreadable";
    default: return "failed";
    }
}

std::string secondsText(const titlesets::PlaybackTime& length) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", length.totalSeconds());
    return text;
}

std::string audioText(const titlesets::TitleDetails& details) {
    std::string text;
    for (const titlesets::AudioStream& audio : details.audio) {
        if (!text.empty()) text += " ";
        text += (audio.language.empty() ? "--" : audio.language) + ":" + (audio.format ? audio.format : "unknown") +
                ":" + std::to_string(audio.channels) + "ch";
    }
    return text;
}

std::string subtitlesText(const titlesets::TitleDetails& details) {
    std::string text;
    for (const titlesets::SubtitleStream& subtitle : details.subtitles) {
        if (!text.empty()) text += " ";
        text += subtitle.language.empty() ? "--" : subtitle.language;
    }
    return text;
}

class JsonLinesWriter final : public DiscWriter {
public:
    void disc(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure) override {
        writeLine(jsonText(discObject(path, disc, failure), -1));
    }
    void finish() override {}
};

// RFC 4180: a field holding a comma, a quote, CR or LF in quotes, its
// quotes doubled; rows end in CRLF.
std::string csvField(const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (const char c : field) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

class CsvWriter final : public DiscWriter {
public:
    explicit CsvWriter(bool withDetails) : withDetails_(withDetails) {
        std::vector<std::string> header = {"path", "label", "file", "title", "title set", "title number"};
        if (withDetails_) {
            header.insert(header.end(), {"length", "seconds", "chapters", "angles", "audio", "subtitles", "main"});
        }
        header.push_back("error");
        row(header);
    }

    void disc(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure) override {
        if (!disc || disc->titles.empty()) {
            std::vector<std::string> fields = {path};
            if (disc) fields.insert(fields.end(), {disc->label, shownFile(*disc)});
            fields.resize(withDetails_ ? 13 : 6);
            fields.push_back(disc ? "" : failure.message);
            row(fields);
            return;
        }
        for (std::size_t i = 0; i < disc->titles.size(); ++i) {
            std::vector<std::string> fields = {path, disc->label, shownFile(*disc), std::to_string(i + 1),
                                               std::to_string(disc->titles[i].vtsNumber),
                                               std::to_string(disc->titles[i].vtsTitleNumber)};
            if (withDetails_) {
                if (const titlesets::TitleDetails* details = knownDetails(*disc, i)) {
                    fields.insert(fields.end(),
                                  {details->length.text(), secondsText(details->length),
                                   std::to_string(details->chapters), std::to_string(details->angles),
                                   audioText(*details), subtitlesText(*details),
                                   disc->mainTitle == static_cast<int>(i + 1) ? "yes" : "no"});
                } else {
                    fields.resize(13);
                }
            }
            fields.push_back("");
            row(fields);
        }
    }

    void finish() override {}

private:
    static std::string shownFile(const DiscResult& disc) {
        return disc.image.empty() ? disc.file : disc.image + ": " + disc.file;
    }

    void row(const std::vector<std::string>& fields) {
        std::string line;
        for (std::size_t i = 0; i < fields.size(); ++i) line += (i > 0 ? "," : "") + csvField(fields[i]);
#ifndef _WIN32
        line += "\r";  // Windows' text mode writes it itself
#endif
        writeLine(line);
    }

    bool withDetails_;
};

class SummaryWriter final : public DiscWriter {
public:
    explicit SummaryWriter(SummaryForm form) : form_(form) {}

    void disc(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure) override {
        if (form_ == SummaryForm::kText) {
            writeLine(escapeControls(text(path, disc, failure)));
            return;
        }
        const Json object = {{"path", path}, {"summary", summary(disc, failure)}};
        if (form_ == SummaryForm::kJsonLines) {
            writeLine(jsonText(object, -1));
            return;
        }
        writeJsonElement(object, written_);
    }

    void finish() override {
        if (form_ == SummaryForm::kJson) finishJsonArray(written_);
    }

private:
    static std::string status(const std::optional<DiscResult>& disc, const Failure& failure) {
        if (!disc) return shortForm(failure.status);
        if (disc->imageCut) return "cut";
        return detailsIncomplete(*disc) ? "details incomplete" : "ok";
    }

    // "PATH [LABEL]: 5 titles, main feature 2 (1:52:03.12), ok", or
    // "PATH: no disc (status 4)".
    static std::string text(const std::string& path, const std::optional<DiscResult>& disc, const Failure& failure) {
        if (!disc) return path + ": " + shortForm(failure.status) + " (status " + std::to_string(failure.status) + ")";
        const std::size_t count = disc->titles.size();
        std::string line = path + (disc->label.empty() ? "" : " [" + disc->label + "]") + ": " +
                           std::to_string(count) + (count == 1 ? " title" : " titles");
        if (const titlesets::TitleDetails* main = mainFeatureDetails(*disc)) {
            line += ", main feature " + std::to_string(disc->mainTitle) + " (" + main->length.text() + ")";
        }
        return line + ", " + status(disc, failure);
    }

    static Json summary(const std::optional<DiscResult>& disc, const Failure& failure) {
        Json object = Json::object();
        if (!disc) {
            object["status"] = shortForm(failure.status);
            object["exitStatus"] = failure.status;
            object["error"] = failure.message;
            return object;
        }
        if (!disc->label.empty()) object["label"] = disc->label;
        object["titles"] = disc->titles.size();
        if (const titlesets::TitleDetails* main = mainFeatureDetails(*disc)) {
            object["mainTitle"] = disc->mainTitle;
            object["mainLength"] = main->length.text();
        }
        object["status"] = status(disc, failure);
        return object;
    }

    SummaryForm form_;
    std::size_t written_ = 0;
};

}  // namespace

std::unique_ptr<DiscWriter> makeJsonLinesWriter() { return std::make_unique<JsonLinesWriter>(); }

std::unique_ptr<DiscWriter> makeCsvWriter(bool withDetails) { return std::make_unique<CsvWriter>(withDetails); }

std::unique_ptr<DiscWriter> makeSummaryWriter(SummaryForm form) { return std::make_unique<SummaryWriter>(form); }
