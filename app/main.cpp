// DUVO2: compares two versions of a PDF as pictures and writes an HTML report.

#include <QCoreApplication>
#include <iostream>

#include "command_line.h"
#include "engine/allocator.h"
#include "interactive_mode.h"

int main(int argc, char** argv) {
    using namespace duvo2;
    // Runs before any PDF work or Qt start-up.
    engine::keep_page_buffers_in_heap();
    try {
        desktop::Settings settings;
        const app::ParseOutcome parsed = app::parse_command_line(argc, argv, std::cout, std::cerr);
        // Help, version or a parse error: nothing to compare.
        if (!parsed.args) return parsed.exit_code;
        // Without both files named, the desktop application starts instead.
        if (!parsed.args->names_both_files()) {
            return app::interactive_mode(*parsed.args, settings, argc, argv);
        }
        // Console mode needs only a core application object, no display.
        QCoreApplication application(argc, argv);
        desktop::SystemBrowserOpener browser;
        desktop::ConsolePasswordPrompt prompt;
        app::Services services{std::cout, std::cerr, engine::local_now, browser, prompt};
        return app::command_line_mode(*parsed.args, settings, services);
    } catch (...) {
        // Errors outside both modes also end with status 1.
        std::cerr << engine::diagnostic_text(std::current_exception()) << std::endl;
        return 1;
    }
}
