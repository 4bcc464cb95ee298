/*
 * Reads the local time with the reentrant localtime_r and formats broken-down times through
 * strftime.
 */
#include "local_time.h"

#include <array>

namespace duvo2::engine {

std::tm local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::string format_time(const std::tm& when, const char* format) {
    std::array<char, 128> buffer{};
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), format, &when);
    // A result longer than 127 characters gives an empty string, since strftime then returns zero.
    return std::string(buffer.data(), n);
}

}  // namespace duvo2::engine
