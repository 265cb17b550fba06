// Writes fuzz_titlesets' seeds: the builder's title sets on the reader's
// limits and each FILE given (a real disc's title set), behind the
// target's 16-byte head (see fuzz_titlesets.cpp).
//
//   make_titleset_seeds SEED_DIR [FILE...]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "title_set_builder.h"

namespace {

namespace fs = std::filesystem;

// The head: one file as both, titles 1 to `titles` of set 1 (of sets 1 and 2
// alternately with `twoSets`).
Bytes head(int titles, bool twoSets = false, uint8_t layout = 0, std::size_t split = 0) {
    Bytes bytes(16, 0);
    bytes[0] = layout;
    // The low three bits hold the title count less one, so `titles` must be 1 to 8; bit 3 marks
    // two sets. head(8, true) gives 7 | 8 = 15.
    bytes[2] = static_cast<uint8_t>((titles - 1) | (twoSets ? 8 : 0));
    // The split goes in low byte first and has 16 bits, so it can name positions up to 65535.
    bytes[3] = static_cast<uint8_t>(split);
    bytes[4] = static_cast<uint8_t>(split >> 8);
    for (int i = 0; i < titles && i < 8; ++i) {
        // With two sets, neighbouring entries share a title number, one for each set: 1, 1, 2, 2
        // and so on. With one set they simply count up from 1.
        bytes[static_cast<std::size_t>(5 + i)] = static_cast<uint8_t>(twoSets ? 1 + i / 2 : 1 + i);
    }
    return bytes;
}

// `second` follows `file` with nothing between them, so a reader can part them only by the split
// in the head.
void write(const fs::path& path, const Bytes& head, const Bytes& file, const Bytes& second = {}) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.write(reinterpret_cast<const char*>(second.data()), static_cast<std::streamsize>(second.size()));
}

TitleSetBuilder everyStream() {
    TitleSetBuilder builder;
    BuiltChain chain;
    // Emptied first, so that the list ends up as exactly 0 to 7, matching the eight audio streams
    // declared in the loop.
    chain.audio.clear();
    for (int i = 0; i < 8; ++i) {
        builder.audio(audioAttributes(i % 7, 1 + i, i % 2, i % 3 == 0 ? "" : "en", i % 5));
        chain.audio.push_back(i);
    }
    for (int i = 0; i < 32; ++i) {
        builder.subtitle(subtitleAttributes(i % 4 == 0 ? "" : "fr", i % 16));
        chain.subtitles.push_back(i);
    }
    builder.video(0x4C, 0x08).chain(chain).title({{1, 1}});
    return builder;
}

// One plain cell comes first, then the angle block, so program 2 starts at cell 2, the block's
// first. main asks for 2, 9 and 10 angles; DVD-Video allows at most nine.
TitleSetBuilder angles(int count) {
    TitleSetBuilder builder;
    BuiltChain chain;
    chain.cells = {0};
    for (uint8_t cell : angleBlock(count)) chain.cells.push_back(cell);
    chain.programs = {1, 2};
    builder.audio(audioAttributes(0, 6)).chain(chain).title({{1, 1}, {1, 2}});
    return builder;
}

TitleSetBuilder severalChains() {
    TitleSetBuilder builder;
    BuiltChain first;
    first.time = {1, 59, 59, 24, 1};
    BuiltChain second;
    second.time = {0, 0, 0, 3, 1};
    builder.audio(audioAttributes(2, 2)).chain(first).chain(second);
    // Each pair is a chain and a program in it, both counted from 1. The first title leaves chain
    // 1 for chain 2 and returns, and the other two titles share those chains.
    builder.title({{1, 1}, {2, 1}, {1, 1}}).title({{2, 1}}).title({{1, 1}});
    return builder;
}

// A chain table longer than a block: 120 chains, a title for each of 8.
TitleSetBuilder longTable() {
    TitleSetBuilder builder;
    for (int i = 0; i < 120; ++i) {
        BuiltChain chain;
        chain.time = {0, i % 60, 1, 5, 3};
        builder.chain(chain);
    }
    // The titles start at chains 1, 16, 31 and so on to 106, within the 120 built above.
    for (int i = 0; i < 8; ++i) builder.title({{1 + 15 * i, 1}});
    return builder;
}

// Chapters of several programs over an angle block, cells that disagree
// with their chain, decoding numbers other than the streams' own, and each
// LPCM depth code.
TitleSetBuilder inFull() {
    TitleSetBuilder builder;
    builder.video(0x5C, 0x00);
    for (int depth = 0; depth < 4; ++depth) builder.audio(audioAttributes(4, 2, depth % 2, "de", 1, depth));
    builder.audio(audioAttributes(6, 6)).subtitle(subtitleAttributes("en")).subtitle(subtitleAttributes("fr"));
    BuiltChain blocks;
    blocks.cells = {0};
    for (uint8_t cell : angleBlock(3)) blocks.cells.push_back(cell);
    blocks.cells.push_back(0);
    // Programs start at cells 1, 2 and 5, so the second one spans the whole three-angle block,
    // cells 2 to 4.
    blocks.programs = {1, 2, 5};
    // The chain's 8 seconds count the angle block once: 2 + 5 + 1. Adding up all five cells would
    // give 18.
    blocks.time = {0, 0, 8, 0, 1};
    blocks.cellTimes = {{0, 0, 2, 0, 1}, {0, 0, 5, 0, 1}, {0, 0, 5, 0, 1}, {0, 0, 5, 0, 1}, {0, 0, 1, 0, 1}};
    blocks.audio = {0, 1, 2, 3, 4};
    // One entry for each stream in `audio`, in the same order: stream 0 has decoding number 2, and
    // stream 4 has 0.
    blocks.audioDecoding = {2, 3, 4, 5, 0};
    blocks.subtitles = {0, 1};
    blocks.subtitleDecoding = {{2, 5, 6, 7}, {0, 1, 0, 0}};
    BuiltChain disagreeing;
    // The chain says 10 seconds while its two cells add up to 12.
    disagreeing.time = {0, 0, 10, 0, 1};
    disagreeing.cells = {0, 0};
    disagreeing.programs = {1, 2};
    disagreeing.cellTimes = {{0, 0, 6, 0, 1}, {0, 0, 6, 0, 1}};
    disagreeing.cellSectors = {{0, 99}, {100, 0xFFFFFFFF}};
    builder.chain(blocks).chain(disagreeing);
    // Title 1 runs through all of chain 1 and into chain 2; title 2 takes chain 2's programs in
    // reverse order.
    builder.title({{1, 1}, {1, 2}, {1, 3}, {2, 1}}).title({{2, 2}, {2, 1}});
    return builder;
}

// 40 chain numbers for the bytes of chain 1, all named by one title.
Bytes aliasedChains() {
    TitleSetBuilder builder;
    std::vector<std::pair<int, int>> chapters;
    for (int i = 1; i <= 40; ++i) {
        builder.chain(BuiltChain{});
        chapters.emplace_back(i, 1);
    }
    builder.title(chapters);
    Bytes file = builder.bytes();
    const auto table = static_cast<std::size_t>(builder.programChainPosition());
    // Chain pointers count from the start of the chain table, not of the file, hence the
    // subtraction.
    const auto first = static_cast<uint32_t>(builder.chainPosition(1) - builder.programChainPosition());
    // The pointers follow an 8-byte header, 8 bytes each, with the offset in the last four. The
    // loop starts at 1 because chain 1's own pointer is already right; chain 2's offset lies at
    // table + 20.
    for (std::size_t i = 1; i < 40; ++i) putBE32(file, table + 8 + 8 * i + 4, first);
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_titleset_seeds SEED_DIR [FILE...]\n");
        return 2;
    }
    const fs::path seeds = argv[1];
    // Everything in SEED_DIR is deleted, so no old seed survives a run. The folder must hold
    // nothing else of value, and no FILE may lie inside it, as those are read only later.
    fs::remove_all(seeds);
    fs::create_directories(seeds);
    const Bytes one = TitleSetBuilder::oneTitle().bytes();
    write(seeds / "one-title", head(1), one);
    write(seeds / "one-title-two-sets", head(2, true), one);
    write(seeds / "every-stream", head(1), everyStream().bytes());
    write(seeds / "two-angles", head(1), angles(2).bytes());
    write(seeds / "nine-angles", head(1), angles(9).bytes());
    write(seeds / "ten-angles", head(1), angles(10).bytes());
    write(seeds / "several-chains", head(3), severalChains().bytes());
    write(seeds / "long-chain-table", head(8, true), longTable().bytes());
    Bytes broken = one;
    // 0xCC is the header word for the title program chain table's sector. Only the first copy
    // loses it; the split, set to that copy's size, marks where the intact one begins.
    putBE32(broken, 0xCC, 0);
    write(seeds / "broken-ifo-good-bup", head(1, false, 3, broken.size()), broken, one);
    write(seeds / "ifo-alone", head(1, false, 1), one);
    write(seeds / "bup-alone", head(1, false, 2), one);
    write(seeds / "in-full", head(2), inFull().bytes());
    write(seeds / "aliased-chains", head(1), aliasedChains());
    // The number of write calls above, kept by hand: a seed added there must raise it, or the
    // printed total is wrong.
    int count = 13;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), {});
        const fs::path source = argv[i];
        // The folder two levels up goes into the name, since title set files are named alike on
        // every disc: FILM/VIDEO_TS/VTS_01_0.IFO becomes FILM-VTS_01_0.IFO.
        write(seeds / (source.parent_path().parent_path().filename().string() + "-" + source.filename().string()),
              head(3), file);
        ++count;
    }
    std::printf("%d seeds in %s\n", count, seeds.string().c_str());
    return 0;
}
