// What each title of a disc's map is: its length, chapters, angles, picture
// and streams, read from the title sets' information files (VTS_nn_0.IFO,
// or its backup VTS_nn_0.BUP) by the title set reader, in a VIDEO_TS folder
// or inside a disc image.
#ifndef TITLEMAP_DISC_DETAILS_H
#define TITLEMAP_DISC_DETAILS_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <functional>
#include <string>

#include "disc/result.h"
#include "titlesets/titlesets.h"

// How a title set's file is named in messages: "VTS_02_0.IFO" as the disc
// shows it, in its folder or its image.
using ShownFileName = std::function<std::string(const std::string& fileName)>;

// Fills disc.details (one entry per row of disc.titles, in order),
// disc.mainTitle (as mainFeatureUnknown allows) and disc.detailsRead, reading through `read`; the rows
// themselves are left as they are. A row whose title set is outside 1-99,
// or whose title number is 0, gets an error and causes no read. Each file
// that fell short is said in one problem.
void readDetails(DiscResult& disc, const titlesets::ReadFile& read, const ShownFileName& shown, Problems& problems);

// Reads the details of disc's titles from the files of `videoFolder`,
// found in any case in its one listing, each opened once; the second form
// in a folder whose listing the read of the map made already.
void readFolderDetails(DiscResult& disc, const std::filesystem::path& videoFolder, Problems& problems);
class ListedFolder;
void readFolderDetails(DiscResult& disc, ListedFolder& videoFolder, Problems& problems);

// What a read of details that ran out of memory leaves: none, and that
// said once.
void noDetailsForLackOfMemory(DiscResult& disc, Problems& problems) noexcept;

// The identity's digest of a video manager's file read whole through
// `readAt` (VIDEO_TS.IFO, which the identity begins with); none when a read
// fails or the file is longer than an information file can be.
std::optional<Md5> identityOfVideoManager(
    const std::function<std::int64_t(std::uint64_t position, void* buffer, std::size_t count)>& readAt);

// Whether some title of `disc` was asked for its details and has none.
bool detailsIncomplete(const DiscResult& disc);

// Why the disc's main feature cannot be named, "titles 3, 4 have no
// details", or empty. The longest known title is the main feature only when
// no title without details could be longer, and nothing bounds the length
// of a title whose set could not be read: so every title without details
// leaves the main feature unknown, a row that names no title set that can
// be read (set 0 or above 99, title 0) as much as any.
std::string mainFeatureUnknown(const DiscResult& disc);

// The disc's own exit status: kImageCut for an image shorter than its file
// system records, else kDetailsIncomplete when some title has no details,
// else kSuccess. Of several discs', the highest is the run's.
int discStatus(const DiscResult& disc);

// The details of row `row` (from 0) when they were read and are known, and
// those of the main feature; null otherwise.
const titlesets::TitleDetails* knownDetails(const DiscResult& disc, std::size_t row);
const titlesets::TitleDetails* mainFeatureDetails(const DiscResult& disc);

#endif
