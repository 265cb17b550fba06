// The ready-made source and sink: a descriptor read at positions, and
// standard error written as the library has always written it.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ifo.h"
#include "common/platform_io.h"

namespace {

// The descriptor travels in the context itself, so that the source needs
// no storage of its own and stays valid as long as the descriptor.
int readFromDescriptor(void* context, int64_t position, int count, void* buffer) {
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(context));
    if (platformSeek(fd, position) != position) return kIfoPositionFailed;
    return platformRead(fd, buffer, count);
}

int readFromMemory(void* context, int64_t position, int count, void* buffer) {
    const auto* memory = static_cast<const IfoMemory*>(context);
    if (position < 0 || count < 0) {
        errno = EINVAL;
        return kIfoPositionFailed;
    }
    if (static_cast<uint64_t>(position) >= memory->size) return 0;
    const std::size_t left = memory->size - static_cast<std::size_t>(position);
    const std::size_t delivered = left < static_cast<std::size_t>(count) ? left : static_cast<std::size_t>(count);
    std::memcpy(buffer, memory->bytes + position, delivered);
    return static_cast<int>(delivered);
}

void reportToStandardError(void*, const IfoDiagnostic& diagnostic) {
    if (diagnostic.kind == IfoDiagnosticKind::kFormatted) {
        std::fprintf(stderr, "%s/%d: %s\n", diagnostic.file, diagnostic.line, diagnostic.text);
    } else {
        // perror itself, with the error number of the failure: its words
        // and the way it reaches descriptor 2 are the C library's, as before.
        errno = diagnostic.errorNumber;
        std::perror(diagnostic.text);
    }
}

}  // namespace

IfoSource ifoDescriptorSource(int fd) {
    return {readFromDescriptor, reinterpret_cast<void*>(static_cast<intptr_t>(fd))};
}

IfoSource ifoMemorySource(const IfoMemory* memory) {
    return {readFromMemory, const_cast<IfoMemory*>(memory)};
}

IfoSink ifoStandardErrorSink() { return {reportToStandardError, nullptr}; }

void ifoReportFormatted(const IfoSink& sink, const char* file, int line, const char* text) {
    sink.report(sink.context, IfoDiagnostic{IfoDiagnosticKind::kFormatted, file, line, text, 0});
}

void ifoReportLabelled(const IfoSink& sink, const char* label) {
    const int errorNumber = errno;
    sink.report(sink.context, IfoDiagnostic{IfoDiagnosticKind::kLabelled, nullptr, 0, label, errorNumber});
}

int ifoFormatDiagnostic(const IfoDiagnostic& diagnostic, char* buffer, std::size_t size) {
    if (diagnostic.kind == IfoDiagnosticKind::kFormatted) {
        return std::snprintf(buffer, size, "%s/%d: %s\n", diagnostic.file, diagnostic.line, diagnostic.text);
    }
    char words[256];
    return std::snprintf(buffer, size, "%s: %s\n", diagnostic.text,
                         platformErrorText(diagnostic.errorNumber, words, sizeof words));
}
