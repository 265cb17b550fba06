#include "fixtures.h"

#include <cctype>
#include <fstream>
#include <sstream>

#if !defined(TITLEMAP_FIXTURES_DIR) || !defined(TITLEMAP_FIXTURE_DISCS)
#error "the build names the folder of real discs and lists them"
#endif

namespace fs = std::filesystem;

fs::path realDiscsFolder() { return fs::path(TITLEMAP_FIXTURES_DIR); }

fs::path detailsFixturesFolder() { return realDiscsFolder().parent_path() / "details-fixtures"; }

const std::vector<std::string>& fixtureDiscNames() {
    // The build's list, its names joined by commas.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        std::istringstream in(TITLEMAP_FIXTURE_DISCS);
        std::string name;
        while (std::getline(in, name, ',')) {
            if (!name.empty()) list.push_back(name);
        }
        return list;
    }();
    return names;
}

std::vector<fs::path> fixtureDiscs() {
    std::vector<fs::path> present;
    std::error_code error;
    for (const std::string& name : fixtureDiscNames()) {
        const fs::path disc = realDiscsFolder() / name;
        if (fs::exists(disc / "expected.json", error)) present.push_back(disc);
    }
    return present;
}

// expected.json lists [title set, title number] pairs; its numbers, in
// order, are all that is needed.
std::vector<std::pair<int, int>> readExpected(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<int> numbers;
    std::string digits;
    for (const char ch : text.str() + " ") {
        if (std::isdigit(static_cast<unsigned char>(ch))) {
            digits += ch;
        } else if (!digits.empty()) {
            numbers.push_back(std::stoi(digits));
            digits.clear();
        }
    }
    std::vector<std::pair<int, int>> rows;
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) rows.emplace_back(numbers[i], numbers[i + 1]);
    return rows;
}

// Every title one angle and one chapter, one AC-3 stereo stream; NTSC
// titles last a second and a frame, PAL ones a second, but for the third
// title of menus-pal's second set (two chapters, two chains' worth of
// cells: two seconds and a frame).
const std::vector<FixtureDisc>& fixtureDetails() {
    static const std::vector<FixtureDisc> discs = {
        {"one-title", 1, 3, 1},          {"three-sets", 6, 9, 1},
        {"menus-pal", 7, 9, 4},           {"ninety-nine-titles", 99, 12, 1},
        {"long-title-table", 171, 4, 1},
    };
    return discs;
}

FixtureTitle fixtureTitle(const std::string& disc, int titleSet, int titleNumber) {
    if (disc == "menus-pal") {
        const bool twoChapters = titleSet == 2 && titleNumber == 3;
        return {twoChapters ? "0:00:02.01" : "0:00:01.00", twoChapters ? 2.04 : 1.0, 25.0, twoChapters ? 2 : 1, 1,
                "pal", "4:3", 720, 576, "ac3", 2, 48000};
    }
    return {"0:00:01.01", 1.0 + 1.0 / 30, 29.97, 1, 1, "ntsc", "4:3", 720, 480, "ac3", 2, 48000};
}
