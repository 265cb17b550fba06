#include "library_loader.h"

#include <cstring>
#include <system_error>
#include <vector>

#include "disc/names.h"
#include "disc/system.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string loadedName;

// The loader's symbol as a function pointer; ISO C++ has no cast for it.
template <typename Symbol>
StartFunction asStart(Symbol symbol, const fs::path& library, std::string& error) {
    if (symbol == nullptr) {
        error = shownPath(library) + " has no function start";
        return nullptr;
    }
    StartFunction function;
    static_assert(sizeof function == sizeof symbol, "a symbol is a function pointer");
    std::memcpy(&function, &symbol, sizeof function);
    loadedName = shownPath(library);
    return function;
}

#ifdef _WIN32
// Whether the module loaded is the image of `file`: the headers that the
// loader maps unchanged (the file header, the entry point, the image's size
// and checksum) match the file's.
bool isImageOf(HMODULE module, const fs::path& file) {
    const auto headersOf = [](const unsigned char* image, std::size_t size, std::string& headers) {
        constexpr std::size_t kNewHeaderAt = 0x3C, kFileHeader = 20, kEntryPointAt = 16, kChecksumEnd = 68;
        if (size < kNewHeaderAt + 4 || image[0] != 'M' || image[1] != 'Z') return false;
        const std::size_t at = image[kNewHeaderAt] | image[kNewHeaderAt + 1] << 8 | image[kNewHeaderAt + 2] << 16;
        const std::size_t optional = at + 4 + kFileHeader;
        if (optional + kChecksumEnd > size || std::memcmp(image + at, "PE\0\0", 4) != 0) return false;
        headers.assign(reinterpret_cast<const char*>(image + at), 4 + kFileHeader);
        headers.append(reinterpret_cast<const char*>(image + optional + kEntryPointAt), 4);
        headers.append(reinterpret_cast<const char*>(image + optional + 56), kChecksumEnd - 56);  // size .. checksum
        return true;
    };
    constexpr DWORD kHeaderBytes = 4096;
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    std::vector<unsigned char> bytes(kHeaderBytes);
    DWORD got = 0;
    const bool read = ReadFile(handle, bytes.data(), kHeaderBytes, &got, nullptr) != 0;
    CloseHandle(handle);
    std::string inFile, inMemory;
    return read && headersOf(bytes.data(), got, inFile) &&
           headersOf(reinterpret_cast<const unsigned char*>(module), kHeaderBytes, inMemory) && inFile == inMemory;
}

fs::path fullPath(const fs::path& path) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) return path;
        if (length < buffer.size()) return fs::path(std::wstring(buffer.data(), length));
        buffer.resize(length);
    }
}

// Why LoadLibrary failed, in words. The two usual causes get words of their
// own, since the system's text for them names neither.
std::string loadFailure(DWORD code) {
    constexpr int kBits = static_cast<int>(8 * sizeof(void*));
    if (code == ERROR_BAD_EXE_FORMAT) {
        return "it is a DLL for the other kind of process, or no DLL at all: a " + std::to_string(kBits) +
               "-bit program needs the " + std::to_string(kBits) + "-bit titlemap.dll";
    }
    if (code == ERROR_MOD_NOT_FOUND) return "the file is missing or a DLL it needs is missing";
    return systemWords(code);
}
#endif

}  // namespace

std::string loadedLibrary() { return loadedName.empty() ? "the library" : "the library " + loadedName; }

#ifdef _WIN32
StartFunction loadStart(const fs::path& library, std::string& error) {
    // A full path, so that neither the program's folder nor the system's is
    // searched for the name; its own folder is searched for what it needs.
    const fs::path full = fullPath(library);
    HMODULE module = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        const DWORD code = GetLastError();
        error = "cannot load " + shownPath(library) + ": " + loadFailure(code) + " (Windows error " +
                std::to_string(code) + ")";
        return nullptr;
    }
    // A system may give a DLL of its own of the same name in its place (wine
    // does, under the named file's name): only the named file will do.
    if (!isImageOf(module, full)) {
        FreeLibrary(module);
        error = "cannot load " + shownPath(library) + ": the system gave a DLL of its own of that name in its place";
        return nullptr;
    }
    return asStart(GetProcAddress(module, "start"), library, error);
}
#else
StartFunction loadStart(const fs::path& library, std::string& error) {
    void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        error = "cannot load " + std::string(dlerror());
        return nullptr;
    }
    return asStart(dlsym(module, "start"), library, error);
}
#endif
