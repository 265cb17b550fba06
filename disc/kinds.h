// What each title of a disc is (the feature, an episode, a play-all, a
// duplicate, a decoy or an extra) and which title a player starts as the
// main feature, from the titles' cells and commands and the video manager's
// first play and title menu, each with a reason a user can check.
//
// Pure: it reads nothing. Every search (following the first play's jumps,
// telling a title made of other titles) has a fixed budget of steps, so no
// chain, however cyclic or long, makes it loop or recurse without bound.
#ifndef TITLEMAP_DISC_KINDS_H
#define TITLEMAP_DISC_KINDS_H

#include <string>
#include <vector>

#include "common/title_map_entry.h"
#include "titlesets/titlesets.h"

enum class TitleKind { kFeature, kEpisode, kPlayAll, kDuplicate, kDecoy, kExtra };

// "feature", "episode", "playAll", "duplicate", "decoy", "extra".
const char* kindName(TitleKind kind);

struct KindOfTitle {
    bool known = false;  // the title has details, and so a kind
    TitleKind kind = TitleKind::kExtra;
    std::string reason;              // "plays cell 4 twice"
    std::vector<int> relatedTitles;  // disc title numbers, from 1
};

struct Kinds {
    std::vector<KindOfTitle> titles;  // one per row of the map
    int mainTitle = 0;                // from 1; 0 for none
    // "first-play", "title-menu", "longest" or "episodes"; null when the
    // main feature is unknown or no title can be it.
    const char* mainReason = nullptr;
};

// Classifies the titles of a map: `details` holds one entry per row of
// `rows`. `mainUnknown`, when not empty, says why the main feature cannot be
// named (titles without details, "titles 3, 4 have no details"): then no
// title is the feature, and the others' kinds stand.
Kinds classifyTitles(const std::vector<TitleMapEntry>& rows, const std::vector<titlesets::TitleResult>& details,
                     const titlesets::Navigation& navigation, const std::string& mainUnknown);

// How many steps one search may take before it gives up with no answer.
constexpr long kKindSearchSteps = 4000000;

#endif
