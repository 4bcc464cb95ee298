#pragma once
// The desktop application: launcher, passwords, progress window, one comparison.

#include "command_line.h"
#include "desktop/settings.h"

namespace duvo2::app {

int interactive_mode(const CommandLine& args, desktop::Settings& settings, int argc, char** argv);

}  // namespace duvo2::app
