#pragma once
// Shared pieces of the libFuzzer drivers: the input as text, an in-memory file that the file
// readers can open by path, and a failed check that stops the fuzzer with a report.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

inline std::string text_of(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// A regular file in memory holding `content`, reachable as /proc/self/fd/N.
class MemFile {
public:
    explicit MemFile(const std::string& content) : fd_(::memfd_create("fuzz-input", MFD_CLOEXEC)) {
        check(fd_ >= 0, "memfd_create");
        std::size_t off = 0;
        while (off < content.size()) {
            const ssize_t n = ::write(fd_, content.data() + off, content.size() - off);
            check(n > 0, "write to memfd");
            off += static_cast<std::size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    ~MemFile() { ::close(fd_); }
    const std::string& path() const { return path_; }

private:
    int fd_;
    std::string path_;
};

}  // namespace fuzz
