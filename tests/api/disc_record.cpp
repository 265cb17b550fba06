/*
 * Turns what an open disc answers into plain text, so that two reads can be compared with string
 * equality and a mismatch can be printed as it stands. openAndRecord opens the path and hands
 * status and disc to recordOf, which gathers the JSON, one line on the disc as a whole, a block
 * per title from titleRecord and a line per problem. The texts are copies, so a record outlives
 * its disc. The fault sweep searches these texts for fixed pieces such as " known 0 " and "
 * problems", so wording and spacing matter.
 */
#include "disc_record.h"

#include <sstream>

namespace {

// Quotes set a real string apart from a null: null gives (null) bare, while a string with those
// same characters gives "(null)" in quotes.
std::string text(const char* string) { return string == nullptr ? "(null)" : "\"" + std::string(string) + "\""; }

std::string titleRecord(const dvdt_disc* disc, int index) {
    std::ostringstream out;
    dvdt_title_info title{};
    title.size = sizeof title;
    const int status = dvdt_title(disc, index, &title);
    out << "title " << status << ": " << title.title << " " << title.title_set << "/" << title.number_in_set
        << " known " << title.known << " error " << text(title.details_error) << " length " << title.length_ms
        << " ms, " << title.frame_rate_milli << " frames per 1000 s, " << title.chapters << " chapters, "
        << title.angles << " angles, " << title.width << "x" << title.height << " " << text(title.standard) << " "
        << text(title.aspect) << ", " << title.audio_count << " audio, " << title.subtitle_count << " subtitles, "
        << title.sectors << " sectors\n";
    // One index past each list too: its call must refuse it.
    for (int chapter = 0; chapter <= title.chapters; ++chapter) {
        // Fresh and zeroed for each index, so a refused call cannot show the previous chapter's
        // numbers. With 2 chapters the indexes are 0, 1 and 2; with none, index 0 is still asked
        // for.
        dvdt_chapter_info info{};
        info.size = sizeof info;
        const int given = dvdt_chapter(disc, index, chapter, &info);
        out << " chapter " << chapter << " " << given << ": " << info.start_ms << " + " << info.length_ms << "\n";
    }
    for (int stream = 0; stream <= title.audio_count; ++stream) {
        dvdt_audio_info info{};
        info.size = sizeof info;
        const int given = dvdt_audio(disc, index, stream, &info);
        out << " audio " << stream << " " << given << ": " << text(info.format) << " " << text(info.language) << " "
            << text(info.kind) << " " << info.channels << " " << info.sample_rate << " " << info.bits_per_sample
            << " " << info.stream_id << "\n";
    }
    for (int stream = 0; stream <= title.subtitle_count; ++stream) {
        dvdt_subtitle_info info{};
        info.size = sizeof info;
        const int given = dvdt_subtitle(disc, index, stream, &info);
        out << " subtitle " << stream << " " << given << ": " << text(info.language) << " " << text(info.kind) << " "
            << info.stream_id << "\n";
    }
    return out.str();
}

}  // namespace

bool DiscRecord::operator==(const DiscRecord& other) const {
    return status == other.status && opened == other.opened && json == other.json && disc == other.disc &&
           titles == other.titles && problems == other.problems;
}

DiscRecord recordOf(int status, const dvdt_disc* disc) {
    DiscRecord record;
    record.status = status;
    record.opened = disc != nullptr;
    // Without a disc the texts and lists stay empty, which differs from the "(null)" that a disc
    // with null JSON gets.
    if (disc == nullptr) return record;
    const char* json = dvdt_json(disc);
    record.json = json == nullptr ? "(null)" : json;
    const int titles = dvdt_title_count(disc);
    const int problems = dvdt_problem_count(disc);
    std::ostringstream out;
    out << "status " << dvdt_status(disc) << ", error " << text(dvdt_error(disc)) << ", label "
        << text(dvdt_label(disc)) << ", " << titles << " titles, main title " << dvdt_main_title(disc) << ", "
        << problems << " problems";
    // Counts serve as the indexes here: with 3 titles, index 3 is the first one past the end.
    dvdt_title_info past{};
    past.size = sizeof past;
    int kind = -1;
    const char* message = nullptr;
    out << "; past the last title " << dvdt_title(disc, titles, &past) << ", past the last problem "
        << dvdt_problem(disc, problems, &kind, &message);
    record.disc = out.str();
    for (int index = 0; index < titles; ++index) record.titles.push_back(titleRecord(disc, index));
    for (int index = 0; index < problems; ++index) {
        // Reset for each problem, so a call that fills in nothing shows -1 and (null) instead of
        // the last problem's values.
        kind = -1;
        message = nullptr;
        const int given = dvdt_problem(disc, index, &kind, &message);
        // The call's status comes first, then the kind, as in 0 2: "text"; outcomeOf matches that
        // prefix.
        record.problems.push_back(std::to_string(given) + " " + std::to_string(kind) + ": " + text(message));
    }
    return record;
}

DiscRecord openAndRecord(const std::string& path, unsigned flags) {
    dvdt_disc* disc = nullptr;
    const int status = dvdt_open(path.c_str(), flags, &disc);
    DiscRecord record = recordOf(status, disc);
    // Must follow recordOf, which reads the disc. It also runs when the open gave none, with a
    // null pointer.
    dvdt_close(disc);
    return record;
}

std::string describe(const DiscRecord& record) {
    std::string out = "open " + std::to_string(record.status) + (record.opened ? "" : " (no disc)") + "\n" +
                      record.json + "\n" + record.disc + "\n";
    // Title blocks already end in a newline; problem lines do not, so they get theirs below.
    for (const std::string& title : record.titles) out += title;
    for (const std::string& problem : record.problems) out += "problem " + problem + "\n";
    return out;
}
