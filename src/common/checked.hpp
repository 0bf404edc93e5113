#pragma once
// Checked string-to-number conversions and allocation counts.
//
// The messages are part of the library's contract and are fixed texts, independent of the
// C++ runtime the library is built with (libstdc++ words its own exceptions differently).
#include <cstddef>
#include <string>

namespace kvor {

inline constexpr const char* kMsgInvalidStod = "invalid stod argument";
inline constexpr const char* kMsgRangeStod = "stod argument out of range";
inline constexpr const char* kMsgInvalidStoi = "invalid stoi argument";
inline constexpr const char* kMsgRangeStoi = "stoi argument out of range";
inline constexpr const char* kMsgVectorTooLong = "vector too long";

// Like std::stod: skips leading white space and converts the longest valid prefix.
// Throws std::invalid_argument / std::out_of_range with the fixed texts above.
double checked_stod(const std::string& s);

// Like std::stoi in base 10.
int checked_stoi(const std::string& s);

// A signed element count used to size a vector: negative (or absurdly large) counts throw
// std::length_error "vector too long", as a vector sized from a wrapped-around count would.
std::size_t checked_count(long long n);

// Largest number of samples (curve points, grid nodes) a routine allocates from a count argument:
// 2^24 = 16777216, a point list of 384 MiB. Real curves use thousands of samples and grids of
// 32^3 to 128^3 nodes; far larger counts would exhaust memory before any result, so they are
// refused up front instead of being left to the allocator (which may succeed and then be killed).
inline constexpr long long kMaxSampleCount = 1LL << 24;

// checked_count, and above kMaxSampleCount std::length_error
// "sample count <n> exceeds the limit of 16777216".
std::size_t checked_sample_count(long long n);

}  // namespace kvor
