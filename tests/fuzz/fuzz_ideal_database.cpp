// libFuzzer target: the particle evaluator's reader of one database entry (plain substring
// search, up to 20 harmonics per component). Only a malformed index may throw.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz_support.hpp"
#include "particle/ideal_database_loader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzz::text_of(data, size);
    std::string id = "3:1:1";
    if (const std::size_t at = text.find("<AB Id=\""); at != std::string::npos) {
        const std::size_t end = text.find('"', at + 8);
        if (end != std::string::npos) id = text.substr(at + 8, end - at - 8);
    }
    try {
        const auto [lists, produced] = kvor::load_ab_filaments(text, id, 16);
        fuzz::check(produced == !lists.empty(), "produced flag disagrees with the lists");
        for (const auto& pts : lists) fuzz::check(pts.size() == 16, "wrong number of points");
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
