#pragma once
// The local date and time, behind a seam so that tests can fix the clock.

#include <ctime>
#include <functional>
#include <string>

namespace duvo2::engine {

using LocalClock = std::function<std::tm()>;

std::tm local_now();
std::string format_time(const std::tm& when, const char* format);

}  // namespace duvo2::engine
