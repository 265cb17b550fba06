// What the directory walk (walk.cpp) and the two file systems (udf.cpp,
// iso9660.cpp) share: a directory as read, and one lookup's work.
#ifndef TITLEMAP_DISCIMAGE_FILE_SYSTEMS_H
#define TITLEMAP_DISCIMAGE_FILE_SYSTEMS_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "discimage.h"

namespace discimage {

using Bytes = std::vector<unsigned char>;

// No real disc comes near it: VIDEO_TS with its 300 files needs 16 KiB.
constexpr std::uint64_t kMaxDirectoryBytes = 1 << 20;

inline std::uint64_t sectorsFor(std::uint64_t bytes) { return (bytes + kSectorBytes - 1) / kSectorBytes; }

// How a directory is named in a problem.
inline std::string shown(const std::string& path) { return path.empty() ? "the root directory" : path; }
inline std::string directoryName(const std::string& path) {
    return path.empty() ? "the root directory" : "the directory " + path;
}

// What a read or a check is of, as its problem names it. Nearly every read
// and check passes, so the words are made only when a problem is said: this
// refers to a text, or to a maker of one, that outlives the call handed it.
class Naming {
public:
    Naming(const std::string& text) : object_(&text), make_(&copied) {}
    Naming(const char* text) : object_(text), make_(&literal) {}
    template <class Make, class = std::enable_if_t<std::is_invocable_r_v<std::string, const Make&>>>
    Naming(const Make& make)
        : object_(&make), make_([](const void* maker) { return std::string((*static_cast<const Make*>(maker))()); }) {}

    std::string operator()() const { return make_(object_); }

private:
    static std::string copied(const void* text) { return *static_cast<const std::string*>(text); }
    static std::string literal(const void* text) { return static_cast<const char*>(text); }

    const void* object_;
    std::string (*make_)(const void*);
};

struct DiscImage::Directory {
    struct Entry {
        std::string name;  // as the image spells it, in UTF-8; ISO 9660: without its version
        bool directory = false;
        std::uint16_t partition = 0;  // UDF: where its file entry is
        std::uint32_t block = 0;
        std::vector<Extent> extents;  // ISO 9660: its file sections
        std::uint64_t length = 0;     // ISO 9660
        bool continues = false;       // ISO 9660: another section follows
    };
    std::string path;                    // as the image spells it
    std::vector<std::uint64_t> lineage;  // where it and each of its ancestors are recorded
    std::vector<Entry> entries;
    // UDF: why the first entry whose name is in no known form was passed over.
    std::string undecodable;
    std::size_t bytes = 0;  // what the directory took to read, for the cache's bound

    const Entry* find(const std::string& name) const {
        for (const Entry& entry : entries) {
            if (bytes::sameIgnoringAsciiCase(entry.name, name)) return &entry;
        }
        return nullptr;
    }
};

// One lookup: the walk in walk.cpp, each file system's reading in its own file.
class DiscImage::Session {
public:
    explicit Session(DiscImage& image) : image_(image) {}

    Lookup find(const std::vector<std::string>& path);

private:
    struct Prevailing;  // UDF
    struct EntryData;   // UDF

    DiscImage& image_;
    std::string problem_;
    // Where the UDF file set lies, kept until the sequence is known to be good.
    std::uint16_t fileSetPartition_ = 0;
    std::uint32_t fileSetBlock_ = 0;

    // ---- The walk (walk.cpp) ----
    bool readingIsoForUdf() const { return image_.fileSystem_ == FileSystem::kIso9660 && !image_.udfProblem_.empty(); }
    Lookup fromIso9660(const std::vector<std::string>& path);
    Lookup lookUp(const std::vector<std::string>& path);
    Lookup missing(const Directory& folder, const Lookup& lookup);
    bool fail(std::string problem) {
        problem_ = std::move(problem);
        return false;
    }
    Lookup damaged() const;
    std::int64_t readUpTo(std::uint64_t position, unsigned char* buffer, std::size_t count);
    bool readExactly(std::uint64_t position, unsigned char* buffer, std::size_t count, Naming what);
    bool readSector(std::uint64_t sector, Bytes& out, Naming what);
    bool recognise();
    void keep(const std::string& key, std::shared_ptr<const Directory> directory);
    bool root(std::shared_ptr<const Directory>& out);
    bool child(const Directory& parent, const Directory::Entry& entry, const std::string& key,
               std::shared_ptr<const Directory>& out);

    // ---- UDF (udf.cpp) ----
    bool checkTag(const unsigned char* tag, std::size_t available, std::initializer_list<std::uint16_t> identifiers,
                  std::uint64_t location, Naming what);
    bool udfVolume();
    static std::string volumeDescriptorName(std::uint16_t identifier, std::uint64_t sector);
    bool sequence(std::uint32_t lengthInBytes, std::uint32_t location);
    bool logicalVolumeMaps(const Bytes& volume, const std::map<std::uint16_t, Prevailing>& partitions);
    bool readBlock(std::uint16_t partition, std::uint64_t block, Bytes& out, Naming what);
    bool fileSet();
    bool udfEntry(std::uint16_t partition, std::uint32_t block, const std::string& filePath, bool directory,
                  EntryData& data);
    bool udfDirectory(std::uint16_t partition, std::uint32_t block, Directory& directory);
    bool udfFile(const Directory::Entry& found, FoundFile& file);

    // ---- ISO 9660 (iso9660.cpp) ----
    bool both32(const unsigned char* field, std::uint32_t& value, Naming what);
    bool isoVolume(const Bytes& primary);
    static std::uint64_t isoVolumeSectors(const Bytes& primary);
    bool isoDirectory(std::uint64_t sector, std::uint64_t length, Directory& directory);
    bool isoFile(const Directory::Entry& found, FoundFile& file);
};

}  // namespace discimage

#endif
