#pragma once
// The user's six settings, kept in one JSON file per user.

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace duvo2::desktop {

using Json = nlohmann::ordered_json;

// The one home of the six keys and their defaults, in file order.
const Json& settings_defaults();

// Python-like truth of a stored value: hand-edited files may hold anything.
bool truthy(const Json& value);

class Settings {
public:
    // Loads the file at default_path(); never fails.
    Settings();
    // Loads the file at `path`; for tests and tools.
    explicit Settings(std::filesystem::path path);

    // The value of `key`, else its default; null when neither exists.
    [[nodiscard]] Json get(const std::string& key) const;
    [[nodiscard]] bool get_bool(const std::string& key) const { return truthy(get(key)); }
    // Text value, or empty text for anything that is not text.
    [[nodiscard]] std::string get_text(const std::string& key) const;
    void set(const std::string& key, Json value);
    // Writes every value; reports a failure on standard output and returns.
    void save();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] const Json& data() const { return data_; }

    // ~/.config/duvo2/settings.json; on macOS ~/Library/Preferences/<id>.json.
    static std::filesystem::path default_path();

private:
    std::filesystem::path path_;
    Json data_;
};

std::filesystem::path home_folder();
std::filesystem::path desktop_folder();  // ~/Desktop

// The folder for new reports: the stored folder, or ~/Desktop when it is empty.
std::filesystem::path _report_save_dir(const Settings& settings);

// "diff_report_YYYYMMDD_HHMM.html" for `now` in the report folder, numbered
// when the name is taken.
std::string default_report_path(const Settings& settings, const std::tm& now);

}  // namespace duvo2::desktop
