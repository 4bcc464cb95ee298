#include "interactive_mode.h"

#include <iostream>

namespace duvo2::app {

int interactive_mode(const CommandLine&, desktop::Settings&, int, char**) {
    std::cerr << "duvo2: both files must be named on the command line for now" << std::endl;
    return 1;
}

}  // namespace duvo2::app
