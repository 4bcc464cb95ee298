#pragma once
// Shared helpers of the C++ tests: temporary folders, generated PDF fixtures
// and running programs.

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace duvo2::testing {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const fs::path& path() const { return path_; }
    [[nodiscard]] std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Writes a PDF with the fixture generator; each page is "WxH[:items]".
std::string make_pdf(const fs::path& out, const std::vector<std::string>& pages);

// Encrypts `in` into `out` with qpdf (AES-256), user password `password`.
std::string encrypt_pdf(const fs::path& in, const fs::path& out, const std::string& password);

struct ProcessResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs `argv` with extra environment entries ("NAME=value") and `input` on its
// standard input, capturing both output streams.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env = {}, const std::string& input = "");

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& text);

// Path of the duvo2 binary under test.
std::string duvo2_binary();

// 2025-03-07 09:05 local time, for the report head's clock.
std::tm fixed_local_time();

// The settings file as written with every default value.
inline constexpr const char* DEFAULT_SETTINGS_FILE =
    "{\n"
    "  \"detect_page_changes\": true,\n"
    "  \"arrow_key_navigation\": false,\n"
    "  \"auto_open_browser\": true,\n"
    "  \"report_save_dir\": \"\",\n"
    "  \"flicker_speed\": \"fast\",\n"
    "  \"report_quality\": \"standard\"\n"
    "}";

}  // namespace duvo2::testing
