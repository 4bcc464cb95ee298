#pragma once
// Hands a file URI or web page to the default web browser.

#include <string>

namespace duvo2::desktop {

class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;
    // The outcome is not reported: a browser that does not start is no failure.
    virtual void open(const std::string& uri) = 0;
};

// QDesktopServices where a GUI application exists; otherwise the platform's
// opener (xdg-open, open) started directly with the URI as its one argument.
class SystemBrowserOpener : public BrowserOpener {
public:
    void open(const std::string& uri) override;
};

// file:// URI of the absolute form of `path`.
std::string file_uri(const std::string& path);

}  // namespace duvo2::desktop
