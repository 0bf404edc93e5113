#pragma once
// File input for the readers: regular files only, opened without blocking, read whole.
//
// Every reader goes through here, so hostile paths get one answer everywhere:
//  - a path holding a NUL byte throws std::invalid_argument "embedded null byte" (the C library
//    would see only the part before the NUL and work on another file);
//  - anything that is not a regular file (FIFO, socket, device, directory) counts as a file that
//    cannot be opened; it is never opened for a blocking read;
//  - a read error after a successful open (an I/O error, /proc/self/mem) counts the same way.
#include <optional>
#include <string>

namespace kvor {

inline constexpr const char* kMsgEmbeddedNul = "embedded null byte";

// Throws std::invalid_argument "embedded null byte" when `s` holds a NUL character.
void require_no_nul(const std::string& s);

// The file's bytes unchanged; nullopt if it is not a readable regular file.
std::optional<std::string> read_file_bytes(const std::string& path);

// Whole file as text with every CR that precedes an LF removed; nullopt as read_file_bytes.
std::optional<std::string> read_text_file(const std::string& path);

// True for a regular file that opens for reading.
bool is_readable_regular_file(const std::string& path);

// Removes one trailing CR (the text-mode line break is CR LF or LF).
inline void strip_cr(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace kvor
