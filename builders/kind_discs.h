// Discs that show each kind of title and each rule of the main feature:
// decoys beside the real title, duplicates, a series with a play-all and
// one with decoys, a film with extras and one cut into parts, first play
// straight to the feature, through a warning and through the title menu,
// the feature in a later title set, and where the information files cannot
// tell (a still title menu, a conditional first play). Each is the video
// manager and its title sets, as a VIDEO_TS folder holds them.
#ifndef TITLEMAP_BUILDERS_KIND_DISCS_H
#define TITLEMAP_BUILDERS_KIND_DISCS_H

#include <string>
#include <vector>

#include "image_builder.h"  // FileTree

struct KindDisc {
    std::string name;  // "decoys"
    FileTree files;    // "VIDEO_TS/VIDEO_TS.IFO" and the sets' files, with their backups
};

std::vector<KindDisc> kindDiscs();

#endif
