/*
 * Reads a folder once into one text buffer plus small fixed-size entries, then answers name
 * lookups from that copy. Listing::of appends names and records their offsets together, and name()
 * and reach() cut them out again by those offsets, so the buffer's bytes must stay where they are
 * once recorded; sorting moves entries alone. ListedFolder makes its listing at the first lookup
 * and keeps it, so a later change to the folder goes unseen. Its find() goes back to the tree only
 * for links and for a folder that could not be listed.
 */
#include "disc/folder.h"

#include <algorithm>
#include <limits>
#include <new>

#include "common/bytes.h"
#include "disc/names.h"
#include "disc/read.h"
#include "disc/system.h"

namespace fs = std::filesystem;

Listing Listing::of(const FolderAccess& tree, const fs::path& folder) {
    Listing listing;
    listing.failed_ = tree.list(folder, [&](FolderEntry& entry) {
        Kind kind = entry.folder ? kFolder : kFile;
        if (entry.link) {
            // Only a link is looked up: where it leads.
            std::error_code failed;
            // The error is dropped here, and a link of unknown type counts as a file: find() looks
            // at a link again and reports what stopped it.
            const FolderAccess::Type type = tree.typeOf(entryPath(folder, entry.reach), failed);
            kind = type == FolderAccess::Type::kMissing ? kLinkToNothing
                   : type == FolderAccess::Type::kFolder ? kFolder
                                                     : kFile;
        }
        const bool sameReach = entry.reach == entry.name;
        // Offsets and lengths are 32 bits wide, so this must come before the casts below, which
        // would otherwise wrap and point at other names.
        if (listing.text_.size() + entry.name.size() + entry.reach.size() > std::numeric_limits<std::uint32_t>::max()) {
            throw std::bad_alloc();
        }
        Entry kept;
        kept.at = static_cast<std::uint32_t>(listing.text_.size());
        kept.nameLength = static_cast<std::uint32_t>(entry.name.size());
        // With 10 bytes in the buffer, "VIDEO_TS" reached by its own name gives at 10, nameLength
        // 8, reachLength 0, and the buffer grows to 18.
        kept.reachLength = sameReach ? 0 : static_cast<std::uint32_t>(entry.reach.size());
        kept.kind = kind;
        kept.link = entry.link;
        listing.text_ += entry.name;
        if (!sameReach) listing.text_ += entry.reach;
        listing.entries_.push_back(kept);
    });
    return listing;
}

std::string_view Listing::name(std::size_t index) const {
    const Entry& entry = entries_[index];
    // The view points into text_, so it lasts only while this listing lives and its text is
    // unchanged.
    return std::string_view(text_).substr(entry.at, entry.nameLength);
}

std::string Listing::reach(std::size_t index) const {
    const Entry& entry = entries_[index];
    if (entry.reachLength == 0) return std::string(name(index));
    return text_.substr(entry.at + entry.nameLength, entry.reachLength);
}

void Listing::sortByName() {
    const std::string_view text(text_);
    // Compares as unsigned bytes, so "VIDEO" sorts before "audio". The offsets travel with their
    // entries, and text_ stays as it is.
    std::sort(entries_.begin(), entries_.end(), [text](const Entry& one, const Entry& other) {
        return text.substr(one.at, one.nameLength) < text.substr(other.at, other.nameLength);
    });
}

bool holdsDisc(const Listing& listing) {
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const std::string_view name = listing.name(i);
        // The kind has to fit the name: a folder called VIDEO_TS.IFO does not count, nor does a
        // link to nothing under either name.
        const bool disc = listing.kind(i) == Listing::kFolder
                              ? bytes::sameIgnoringAsciiCase(name, kVideoFolder)
                              : listing.kind(i) == Listing::kFile && (bytes::sameIgnoringAsciiCase(name, kVideoManagerFile) ||
                                                                      bytes::sameIgnoringAsciiCase(name, kBackupFile));
        if (disc) return true;
    }
    return false;
}

const Listing& ListedFolder::listing() {
    if (!listing_) listing_ = Listing::of(*tree_, folder_);
    return *listing_;
}

std::optional<fs::path> ListedFolder::find(const std::string& name, bool wantFolder, Unreachable& problem) {
    Unreachable entryProblem;
    // Whether `candidate` is the kind wanted; a link is looked at again, so
    // that what keeps it from being reached is said.
    const auto fits = [&](const fs::path& candidate) {
        std::error_code failed;
        const FolderAccess::Type type = tree_->typeOf(candidate, failed);
        if (failed && type != FolderAccess::Type::kMissing) {
            entryProblem.note(failed, "cannot reach " + shownPath(candidate));
        }
        // An unknown type is refused outright, since the comparison would otherwise take it for a
        // file whenever no folder is wanted.
        return type != FolderAccess::Type::kMissing && type != FolderAccess::Type::kUnknown &&
               (type == FolderAccess::Type::kFolder) == wantFolder;
    };
    const Listing& entries = listing();
    if (entries.failed()) {
        // A folder that may be searched but not listed still reaches the name as written.
        const fs::path exact = folder_ / name;
        if (fits(exact)) return exact;
        // A folder that cannot be listed explains the entries that cannot be reached.
        problem.note(entries.failed(), "cannot read the folder " + shownPath(folder_));
        // note() keeps the first error it is given, so the folder's own failure, noted above, wins
        // over the entry's.
        if (entryProblem.error) problem.note(entryProblem.error, entryProblem.what);
        return std::nullopt;
    }
    // The name as written first, then the others in the listing's order.
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view entry = entries.name(i);
        if (entry == name) {
            // Looking for "VIDEO_TS.IFO" among "video_ts.ifo" (0) and "VIDEO_TS.IFO" (1) gives the
            // candidates 1, 0.
            candidates.insert(candidates.begin(), i);
        } else if (bytes::sameIgnoringAsciiCase(entry, name)) {
            candidates.push_back(i);
        }
    }
    for (const std::size_t i : candidates) {
        const fs::path candidate = entryPath(folder_, entries.reach(i));
        // An entry that is no link is judged by the kind already listed, without asking the tree
        // again.
        const bool kind = entries.link(i) ? fits(candidate)
                                          : (entries.kind(i) == Listing::kFolder) == wantFolder;
        if (kind) return candidate;
    }
    // Reached only when no candidate fitted; a link that failed before a later match is not
    // reported.
    if (entryProblem.error) problem.note(entryProblem.error, entryProblem.what);
    return std::nullopt;
}

std::optional<fs::path> ListedFolder::find(const std::string& name, bool wantFolder) {
    Unreachable ignored;
    return find(name, wantFolder, ignored);
}
