// dvdt_shelf_open_tree against dvdt_shelf_open: a host's list of a
// folder's files, each read through its callback, gives what the folder
// gives, disc for disc and byte for byte, for disc folders, shelves of
// folders and images, depths and the map alone; a read that fails fails as
// an image's read does; the paths that no tree can hold are refused before
// anything is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dvdtitles.h"
#include "work_folder.h"

namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// `from` and all below it as the new folder `to`, each file writable, so
// that the next run can remove it where the system keeps a read-only file
// (the real discs' are) from removal.
void copyFolder(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy(from, to, fs::copy_options::recursive);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(to)) {
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    }
}

// One file of a tree: its bytes read from a real file at each call, the
// calls counted, the call numbered `failAt` (1 the first) failing with EIO.
struct HostFile {
    fs::path file;
    std::string path;  // in the tree
    int reads = 0;
    int failAt = 0;  // 0: none fails
    bool failAlways = false;

    static int DVDT_CALL read(void* context, std::uint64_t position, void* buffer, std::size_t length,
                              std::size_t* delivered) {
        auto& host = *static_cast<HostFile*>(context);
        ++host.reads;
        if (host.failAlways || host.reads == host.failAt) return EIO;
        std::ifstream in(host.file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(position));
        in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(length));
        *delivered = in ? length : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
        return 0;
    }

    dvdt_reader reader() {
        dvdt_reader made{};
        made.size = sizeof made;
        made.context = this;
        made.length = fs::file_size(file);
        made.read = &HostFile::read;
        return made;
    }
};

// Every file below `folder`, by its '/'-separated path from it, as a host lists a dropped folder.
struct Tree {
    std::vector<std::unique_ptr<HostFile>> files;

    explicit Tree(const fs::path& folder) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            auto file = std::make_unique<HostFile>();
            file->file = entry.path();
            const auto relative = entry.path().lexically_relative(folder).generic_u8string();
            file->path.assign(relative.begin(), relative.end());
            files.push_back(std::move(file));
        }
    }

    HostFile& named(const std::string& path) {
        for (auto& file : files) {
            if (file->path == path) return *file;
        }
        throw std::runtime_error("no " + path + " in the tree");
    }

    int reads() const {
        int all = 0;
        for (const auto& file : files) all += file->reads;
        return all;
    }

    std::vector<dvdt_tree_file> list() {
        std::vector<dvdt_tree_file> listed;
        for (auto& file : files) listed.push_back({file->path.c_str(), file->reader()});
        return listed;
    }
};

// Everything a shelf gives, in order: each disc's status, path, JSON, every
// form and problem; then the walk's lines and the files passed over.
std::vector<std::string> recordOf(dvdt_shelf* shelf) {
    std::vector<std::string> record;
    const char* path = nullptr;
    dvdt_disc* disc = nullptr;
    for (int status; (status = dvdt_shelf_next(shelf, &path, &disc)) != DVDT_SHELF_END;) {
        record.push_back("status " + std::to_string(status) + ": " + (path != nullptr ? path : "(null)"));
        if (disc == nullptr) continue;
        record.push_back(dvdt_json(disc));
        for (const int form : {DVDT_FORM_TABLE, DVDT_FORM_SUMMARY, DVDT_FORM_CSV, DVDT_FORM_CSV_SUMMARY, DVDT_FORM_JSON}) {
            for (const unsigned show : {0u, unsigned{DVDT_SHOW_CHAPTERS | DVDT_SHOW_STREAMS}}) {
                const char* text = dvdt_format(disc, form, show, 0);
                record.push_back(text != nullptr ? text : "(null)");
            }
        }
        for (int i = 0; i < dvdt_problem_count(disc); ++i) {
            int kind = 0;
            const char* message = nullptr;
            dvdt_problem(disc, i, &kind, &message);
            record.push_back("problem " + std::to_string(kind) + ": " + message);
        }
        dvdt_close(disc);
    }
    for (int i = 0; i < dvdt_shelf_problem_count(shelf); ++i) {
        int kind = 0;
        const char* message = nullptr;
        dvdt_shelf_problem(shelf, i, &kind, &message);
        record.push_back("walk " + std::to_string(kind) + ": " + message);
    }
    record.push_back("passed over " + std::to_string(dvdt_shelf_passed_over_count(shelf)));
    return record;
}

std::vector<std::string> folderRecord(const std::string& name, int depth, unsigned flags) {
    const char* paths[] = {name.c_str()};
    dvdt_shelf* shelf = nullptr;
    EXPECT_EQ(dvdt_shelf_open_list(paths, 1, depth, flags, &shelf), DVDT_OK);
    std::vector<std::string> record = recordOf(shelf);
    dvdt_shelf_close(shelf);
    return record;
}

// The tree's record; no read is made before dvdt_shelf_next, nor after dvdt_shelf_close.
std::vector<std::string> treeRecord(Tree& tree, const std::string& name, int depth, unsigned flags) {
    const std::vector<dvdt_tree_file> listed = tree.list();
    dvdt_shelf* shelf = nullptr;
    EXPECT_EQ(dvdt_shelf_open_tree(listed.data(), listed.size(), name.c_str(), depth, flags, &shelf), DVDT_OK);
    EXPECT_EQ(tree.reads(), 0) << "a read before dvdt_shelf_next";
    std::vector<std::string> record = recordOf(shelf);
    dvdt_shelf_close(shelf);
    return record;
}

// The folder and its tree give the same, for each depth and flag; `name`
// the folder's as given, when not its path.
void expectSameAsFolder(const fs::path& folder, const std::vector<int>& depths = {-1}, std::string name = {}) {
    if (name.empty()) name = utf8(folder);
    SCOPED_TRACE(name);
    for (const int depth : depths) {
        for (const unsigned flags : {0u, unsigned{DVDT_MAP_ONLY}}) {
            SCOPED_TRACE("depth " + std::to_string(depth) + ", flags " + std::to_string(flags));
            Tree tree(folder);
            const std::vector<std::string> wanted = folderRecord(name, depth, flags);
            const std::vector<std::string> got = treeRecord(tree, name, depth, flags);
            ASSERT_GT(wanted.size(), 2u);
            // The first line that differs, rather than the whole of both.
            const auto differ = std::mismatch(got.begin(), got.end(), wanted.begin(), wanted.end());
            EXPECT_TRUE(differ.first == got.end() && differ.second == wanted.end())
                << "line " << (differ.first - got.begin()) << " of " << wanted.size() << "\n  tree:   "
                << (differ.first != got.end() ? *differ.first : "(none)") << "\n  folder: "
                << (differ.second != wanted.end() ? *differ.second : "(none)");
        }
    }
}

// A shelf of what a shelf holds: disc folders (one in lower case, one
// whose VIDEO_TS.IFO is text, one with its backup alone, one without its
// title sets), images under images' names and under another, a file named
// as an image that is none, covers to pass over, folders within folders.
fs::path makeShelf(const fs::path& work) {
    const fs::path sample = TITLEMAP_SAMPLE_DIR;
    const fs::path images = TITLEMAP_IMAGES_DIR;
    const fs::path shelf = work / "shelf";
    copyFolder(sample, shelf / "b-folder");
    fs::copy_file(images / "sample-dvd.iso", shelf / "a-sample.iso");
    fs::copy_file(images / "sample-iso9660.iso", shelf / "Bonus.img");
    writeText(shelf / "broken.iso", "Not a disc, but named as an image.\n");
    writeText(shelf / "cover.jpg", "A picture.\n");
    fs::create_directories(shelf / "c" / "deep");
    fs::copy_file(images / "cut-in-ifo.iso", shelf / "c" / "deep" / "disc.dat");
    writeText(shelf / "c" / "back.jpg", "Another picture.\n");
    copyFolder(sample / "VIDEO_TS", shelf / "c" / "e-folder" / "VIDEO_TS");
    for (const fs::directory_entry& entry : fs::directory_iterator(sample / "VIDEO_TS")) {
        std::string lower = utf8(entry.path().filename());
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
        fs::create_directories(shelf / "lower" / "video_ts");
        fs::copy_file(entry.path(), shelf / "lower" / "video_ts" / lower);
    }
    writeText(shelf / "text-manager" / "VIDEO_TS.IFO", "Not a video manager at all.\n");
    fs::create_directories(shelf / "backup-only");
    for (const char* file : {"VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_02_0.IFO"}) {
        fs::copy_file(sample / "VIDEO_TS" / file, shelf / "backup-only" / file);
    }
    fs::create_directories(shelf / "manager-only" / "VIDEO_TS");
    fs::copy_file(sample / "VIDEO_TS" / "VIDEO_TS.IFO", shelf / "manager-only" / "VIDEO_TS" / "VIDEO_TS.IFO");
    return shelf;
}

TEST(Tree, AShelfOfFoldersAndImagesGivesWhatTheFolderGives) {
    if (!fs::exists(fs::path(TITLEMAP_IMAGES_DIR) / "sample-dvd.iso")) GTEST_SKIP() << "no images";
    const fs::path shelf = makeShelf(workFolder());
    expectSameAsFolder(shelf, {-1, 0, 1});
    // Its disc folders as tops of their own, and a shelf of covers alone.
    expectSameAsFolder(shelf / "b-folder");
    expectSameAsFolder(shelf / "b-folder" / "VIDEO_TS");
    expectSameAsFolder(shelf / "lower");
    expectSameAsFolder(shelf / "text-manager");
    expectSameAsFolder(shelf / "backup-only");
    const fs::path covers = shelf.parent_path() / "covers";
    writeText(covers / "art" / "front.png", "A picture.\n");
    writeText(covers / "notes.txt", "Words.\n");
    expectSameAsFolder(covers);
}

TEST(Tree, TheSampleAndNoFilesGiveWhatTheirFoldersGive) {
    expectSameAsFolder(TITLEMAP_SAMPLE_DIR);
    // Named with a separator at its end, and through a "." of its own.
    const fs::path sample = TITLEMAP_SAMPLE_DIR;
    expectSameAsFolder(sample, {-1}, utf8(sample) + "/");
    expectSameAsFolder(sample / "VIDEO_TS", {-1}, utf8(sample / "." / "VIDEO_TS"));
    // No file at all: the top is an empty folder.
    const fs::path empty = workFolder() / "empty";
    fs::create_directories(empty);
    expectSameAsFolder(empty);
}

TEST(RealDiscTree, EveryRealDiscsFolderGivesWhatItsTreeGives) {
    std::vector<fs::path> discs;
    std::string names = TITLEMAP_FIXTURE_DISCS;
    for (std::size_t from = 0; from <= names.size();) {
        const std::size_t comma = std::min(names.find(',', from), names.size());
        const fs::path disc = fs::path(TITLEMAP_FIXTURES_DIR) / names.substr(from, comma - from);
        if (fs::exists(disc / "VIDEO_TS")) discs.push_back(disc);
        from = comma + 1;
    }
    std::error_code missing;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(TITLEMAP_FIXTURES_DIR) / ".." / "details-fixtures", missing)) {
        if (fs::exists(entry.path() / "VIDEO_TS")) discs.push_back(entry.path());
    }
    if (discs.empty()) GTEST_SKIP() << "no real discs in " << TITLEMAP_FIXTURES_DIR;
    // Each alone, and all of them as one shelf.
    const fs::path shelf = workFolder() / "shelf";
    for (const fs::path& disc : discs) {
        expectSameAsFolder(disc);
        copyFolder(disc / "VIDEO_TS", shelf / utf8(disc.filename()) / "VIDEO_TS");
    }
    expectSameAsFolder(shelf);
}

// Each read of an image on a shelf failing in turn gives what the same
// failing read gives the image through dvdt_open_reader.
TEST(Tree, AFailingReadFailsAsTheImagesReadFails) {
    if (!fs::exists(fs::path(TITLEMAP_IMAGES_DIR) / "sample-dvd.iso")) GTEST_SKIP() << "no images";
    const fs::path shelf = workFolder() / "shelf";
    fs::create_directories(shelf);
    fs::copy_file(fs::path(TITLEMAP_IMAGES_DIR) / "sample-dvd.iso", shelf / "sample.iso");
    const std::string name = utf8(shelf);
    const std::string shown = utf8(shelf / "sample.iso");
    int reads = 0;
    {
        Tree whole(shelf);
        treeRecord(whole, name, -1, 0);
        reads = whole.reads();
    }
    ASSERT_GT(reads, 2);
    for (int failAt = 1; failAt <= reads; ++failAt) {
        SCOPED_TRACE("read " + std::to_string(failAt) + " fails");
        Tree tree(shelf);
        tree.named("sample.iso").failAt = failAt;
        const std::vector<dvdt_tree_file> listed = tree.list();
        dvdt_shelf* walked = nullptr;
        ASSERT_EQ(dvdt_shelf_open_tree(listed.data(), listed.size(), name.c_str(), -1, 0, &walked), DVDT_OK);
        const char* path = nullptr;
        dvdt_disc* fromTree = nullptr;
        const int treeStatus = dvdt_shelf_next(walked, &path, &fromTree);
        ASSERT_NE(fromTree, nullptr);
        EXPECT_EQ(path, shown);

        HostFile alone;
        alone.file = shelf / "sample.iso";
        alone.failAt = failAt;
        const dvdt_reader reader = alone.reader();
        dvdt_disc* fromReader = nullptr;
        EXPECT_EQ(treeStatus, dvdt_open_reader(&reader, shown.c_str(), 0, &fromReader));
        ASSERT_NE(fromReader, nullptr);
        EXPECT_EQ(std::string(dvdt_json(fromTree)), dvdt_json(fromReader));
        EXPECT_EQ(dvdt_problem_count(fromTree), dvdt_problem_count(fromReader));
        dvdt_close(fromReader);
        dvdt_close(fromTree);
        dvdt_shelf_close(walked);
    }
}

// A title set's file of a disc folder that cannot be read: its backup
// gives the details, and the problem names the file and the code's words.
TEST(Tree, AFailingReadOfATitleSetsFileIsSaidWithItsCause) {
    Tree tree(TITLEMAP_SAMPLE_DIR);
    tree.named("VIDEO_TS/VTS_01_0.IFO").failAlways = true;
    const std::vector<dvdt_tree_file> listed = tree.list();
    dvdt_shelf* walked = nullptr;
    ASSERT_EQ(dvdt_shelf_open_tree(listed.data(), listed.size(), "sample", -1, 0, &walked), DVDT_OK);
    const char* path = nullptr;
    dvdt_disc* disc = nullptr;
    EXPECT_EQ(dvdt_shelf_next(walked, &path, &disc), DVDT_OK);
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(std::string(path), "sample");
    std::string said;
    for (int i = 0; i < dvdt_problem_count(disc); ++i) {
        int kind = 0;
        const char* message = nullptr;
        dvdt_problem(disc, i, &kind, &message);
        said += std::string(message) + "\n";
    }
    EXPECT_NE(said.find("VTS_01_0.IFO: "), std::string::npos) << said;
    EXPECT_NE(said.find(std::strerror(EIO)), std::string::npos) << said;
    EXPECT_NE(said.find("its details come from VTS_01_0.BUP"), std::string::npos) << said;
    // The identity needs the file itself, which cannot be read.
    EXPECT_EQ(dvdt_disc_id(disc), nullptr);
    dvdt_close(disc);
    EXPECT_EQ(dvdt_shelf_next(walked, &path, &disc), DVDT_SHELF_END);
    dvdt_shelf_close(walked);
}

TEST(Tree, PathsThatNoTreeHoldsAreRefusedBeforeAnyRead) {
    HostFile file;
    file.file = fs::path(TITLEMAP_SAMPLE_DIR) / "VIDEO_TS" / "VIDEO_TS.IFO";
    const dvdt_reader reader = file.reader();
    const std::vector<std::vector<std::string>> refused = {
        {""},
        {"/VIDEO_TS.IFO"},
        {"a//VIDEO_TS.IFO"},
        {"a/"},
        {"./VIDEO_TS.IFO"},
        {"a/../VIDEO_TS.IFO"},
        {".."},
        {"a/."},
        {"VIDEO_TS.IFO", "VIDEO_TS.IFO"},  // a file given twice
        {"a", "a/VIDEO_TS.IFO"},           // a file and a folder of one name
        {"a/VIDEO_TS.IFO", "a"},
#ifdef _WIN32
        {"a\\VIDEO_TS.IFO"},
        {"C:/VIDEO_TS.IFO"},
#endif
    };
    for (const std::vector<std::string>& paths : refused) {
        SCOPED_TRACE(paths.back());
        std::vector<dvdt_tree_file> listed;
        for (const std::string& path : paths) listed.push_back({path.c_str(), reader});
        dvdt_shelf* shelf = reinterpret_cast<dvdt_shelf*>(&file);
        EXPECT_EQ(dvdt_shelf_open_tree(listed.data(), listed.size(), "disc", -1, 0, &shelf), DVDT_BAD_ARGUMENT);
        EXPECT_EQ(shelf, nullptr);
    }
    // Names that only look odd are names: "..a", "a.", a space, case apart.
    const std::vector<std::string> kept = {"..a/VIDEO_TS.IFO", "a./VIDEO_TS.IFO", " /VIDEO_TS.IFO",
                                           "A/VIDEO_TS.IFO", "a/VIDEO_TS.IFO", "a/video_ts.ifo"};
    std::vector<dvdt_tree_file> listed;
    for (const std::string& path : kept) listed.push_back({path.c_str(), reader});
    dvdt_shelf* shelf = nullptr;
    EXPECT_EQ(dvdt_shelf_open_tree(listed.data(), listed.size(), "discs", -1, 0, &shelf), DVDT_OK);
    EXPECT_NE(shelf, nullptr);
    dvdt_shelf_close(shelf);
    EXPECT_EQ(file.reads, 0);
}

TEST(Tree, ArgumentsTheHeaderRefusesAreRefused) {
    HostFile file;
    file.file = fs::path(TITLEMAP_SAMPLE_DIR) / "VIDEO_TS" / "VIDEO_TS.IFO";
    dvdt_tree_file good = {"VIDEO_TS.IFO", file.reader()};
    dvdt_shelf* shelf = nullptr;
    EXPECT_EQ(dvdt_shelf_open_tree(&good, 1, "disc", -1, 0, nullptr), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(dvdt_shelf_open_tree(nullptr, 1, "disc", -1, 0, &shelf), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(dvdt_shelf_open_tree(&good, 1, nullptr, -1, 0, &shelf), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(dvdt_shelf_open_tree(&good, 1, "disc", -2, 0, &shelf), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(dvdt_shelf_open_tree(&good, 1, "disc", -1, 0x8000, &shelf), DVDT_BAD_ARGUMENT);
    dvdt_tree_file bad = good;
    bad.path = nullptr;
    EXPECT_EQ(dvdt_shelf_open_tree(&bad, 1, "disc", -1, 0, &shelf), DVDT_BAD_ARGUMENT);
    bad = good;
    bad.reader.read = nullptr;
    EXPECT_EQ(dvdt_shelf_open_tree(&bad, 1, "disc", -1, 0, &shelf), DVDT_BAD_ARGUMENT);
    bad = good;
    bad.reader.size = sizeof(dvdt_reader) - 1;
    EXPECT_EQ(dvdt_shelf_open_tree(&bad, 1, "disc", -1, 0, &shelf), DVDT_BAD_ARGUMENT);
    EXPECT_EQ(shelf, nullptr);
    EXPECT_EQ(file.reads, 0);
    EXPECT_EQ(dvdt_shelf_passed_over_count(nullptr), 0);
    // The paths and the name are the call's to copy: freed before the walk, still read.
    {
        auto path = std::make_unique<std::string>("VIDEO_TS/VIDEO_TS.IFO");
        auto name = std::make_unique<std::string>("disc");
        dvdt_tree_file copied = {path->c_str(), file.reader()};
        ASSERT_EQ(dvdt_shelf_open_tree(&copied, 1, name->c_str(), -1, DVDT_MAP_ONLY, &shelf), DVDT_OK);
        path->assign(path->size(), 'x');
        name->assign(name->size(), 'x');
        path.reset();
        name.reset();
    }
    const char* path = nullptr;
    dvdt_disc* disc = nullptr;
    EXPECT_EQ(dvdt_shelf_next(shelf, &path, &disc), DVDT_OK);
    EXPECT_EQ(std::string(path), "disc");
    EXPECT_GT(dvdt_title_count(disc), 0);
    dvdt_close(disc);
    dvdt_shelf_close(shelf);
}

}  // namespace
