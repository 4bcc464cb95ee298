#pragma once
// The command line: its parser and the mode that runs one comparison on the console.

#include <optional>
#include <ostream>
#include <string>

#include "desktop/browser_opener.h"
#include "desktop/passwords.h"
#include "desktop/settings.h"
#include "engine/local_time.h"

namespace duvo2::app {

struct CommandLine {
    std::string before;
    std::string after;
    int dpi = 300;
    int threshold = 1;
    int amplify = 6;
    std::string out;
    bool no_page_detect = false;
    std::optional<std::string> pages_a;
    std::optional<std::string> pages_b;
    bool exit_code = false;  // status 3 when the documents differ
    std::string report_layout = "single";
    std::string json;  // where to write the machine-readable summary
    bool no_browser = false;  // never hand the report to the browser

    // Both files named: one comparison on the console; else the desktop application.
    [[nodiscard]] bool names_both_files() const { return !before.empty() && !after.empty(); }
};

// Exit status of a completed comparison that found a difference, an added or
// a removed page, when --exit-code asks for it.
inline constexpr int EXIT_DIFFERENCES = 3;

// What the program talks to; tests put stand-ins for the person and the browser.
struct Services {
    std::ostream& out;
    std::ostream& err;
    engine::LocalClock clock;
    desktop::BrowserOpener& browser;
    desktop::PasswordPrompt& console_prompt;
};

struct ParseOutcome {
    std::optional<CommandLine> args;  // absent: the program ends with exit_code
    int exit_code = 0;
};

ParseOutcome parse_command_line(int argc, const char* const* argv, std::ostream& out,
                                std::ostream& err);

int command_line_mode(const CommandLine& args, desktop::Settings& settings, Services& services);

}  // namespace duvo2::app
