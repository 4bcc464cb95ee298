#pragma once
// The folder layout of a report: its images as JPEG files in a folder beside
// the report, "{report stem}_files/", referred to by relative addresses.

#include <filesystem>
#include <string>

#include "html_writer.h"

namespace duvo2::report {

class ImageFolder : public ImageSink {
public:
    explicit ImageFolder(const std::string& report_path);

    // The folder that belongs to a report.
    static std::filesystem::path folder_for(const std::string& report_path);
    // Refuses, before any work, a folder of that name that holds anything this
    // program did not write there: replacing it would lose the user's files.
    static void check(const std::string& report_path);

    // Creates the folder, or empties the one an earlier report left there.
    void create();
    std::string place(const std::string& jpeg, const std::string& name) override;

private:
    std::filesystem::path folder_;
    std::string address_prefix_;
};

}  // namespace duvo2::report
