/*
 * Keeps the user's settings as one ordered JSON object that starts as the built-in defaults and is
 * overlaid, key by key, with whatever object the settings file holds. Loading never throws: a
 * missing, too deeply nested, unparsable or non-object file leaves the defaults in place. Reads go
 * through get, get_bool and get_text, which turn any stored type into what the caller asks for.
 * set changes only memory, and save writes the whole object back in one replace.
 */
#include "settings.h"

#include <QByteArray>
#include <QDir>
#include <QSaveFile>
#include <QString>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

#include "engine/comparison_run.h"
#include "engine/local_time.h"

namespace duvo2::desktop {
namespace fs = std::filesystem;

namespace {

// The settings hold flat values; a file nested deeper than this is damaged or
// hostile. Refusing it before parsing keeps every later copy and destruction of
// the values (which recurse) within a small, fixed depth.
constexpr int MAX_NESTING = 32;

// Counts open brackets outside string literals, so {"a":"[["} reaches depth 1, not 3. A backslash
// inside a string skips the next character, so the quote in "\"" does not end the string early.
// The scan returns false at the first bracket that makes the depth 33.
bool nesting_within_limit(const std::string& text) {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_NESTING) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

const Json& settings_defaults() {
    static const Json defaults = [] {
        Json d = Json::object();
        d["detect_page_changes"] = true;
        d["arrow_key_navigation"] = false;
        d["auto_open_browser"] = true;
        d["report_save_dir"] = "";
        d["flicker_speed"] = "fast";
        d["report_quality"] = "standard";
        return d;
    }();
    return defaults;
}

// Numbers are compared as doubles, so 0, 0u and 0.0 are false and 2 or -1.5 are true. The empty
// string, [] and {} are false, as is null.
bool truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return false;
        case Json::value_t::boolean: return value.get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return value.get<double>() != 0.0;
        case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
        case Json::value_t::binary: return !value.empty();
        case Json::value_t::discarded: return false;
    }
    return false;
}

fs::path home_folder() { return fs::path(QDir::homePath().toStdString()); }
fs::path desktop_folder() { return home_folder() / "Desktop"; }

fs::path Settings::default_path() {
#ifdef Q_OS_MACOS
    return home_folder() / "Library" / "Preferences" / "jp.duvo2.duvo2.json";
#else
    return home_folder() / ".config" / "duvo2" / "settings.json";
#endif
}

Settings::Settings() : Settings(default_path()) {}

Settings::Settings(fs::path path) : path_(std::move(path)), data_(settings_defaults()) {
    // A missing or damaged file leaves the defaults in force, silently.
    try {
        // Binary mode reads the bytes unchanged. A file that cannot be opened returns here with
        // the defaults already in data_.
        std::ifstream in(path_, std::ios::binary);
        if (!in) return;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!nesting_within_limit(text)) return;
        const Json file = Json::parse(text);
        if (!file.is_object()) return;
        // Keys overwrite one at a time, so a file holding only some keys keeps the defaults for
        // the rest. Keys the defaults lack are kept too, and save writes them back.
        for (const auto& [key, value] : file.items()) data_[key] = value;
    } catch (...) {
        data_ = settings_defaults();
    }
}

// Returns a copy, so callers may keep or change it without touching data_. A key found nowhere
// yields a null Json.
Json Settings::get(const std::string& key) const {
    if (data_.contains(key)) return data_.at(key);
    const Json& defaults = settings_defaults();
    return defaults.contains(key) ? defaults.at(key) : Json();
}

std::string Settings::get_text(const std::string& key) const {
    const Json value = get(key);
    // A stored number or boolean, such as 5 or true, yields empty text rather than its JSON
    // spelling.
    return value.is_string() ? value.get<std::string>() : std::string();
}

void Settings::set(const std::string& key, Json value) { data_[key] = std::move(value); }

void Settings::save() {
    try {
        fs::create_directories(path_.parent_path());
        // Two-space indent. ordered_json keeps the defaults' order, followed by any extra keys in
        // the order they were added.
        const std::string text = data_.dump(2);
        // Written beside the old file and renamed over it, so a crash or a
        // full disk never leaves a half-written settings file.
        QSaveFile file(QString::fromStdString(path_.string()));
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
        if (file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size())) {
            throw std::runtime_error(file.errorString().toStdString());
        }
        if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
    } catch (const std::exception& e) {
        // The failure is printed and swallowed, so the caller carries on while the in-memory
        // values stay changed.
        std::cout << "設定の保存に失敗しました: " << e.what() << std::endl;
    }
}

fs::path _report_save_dir(const Settings& settings) {
    const Json value = settings.get("report_save_dir");
    // A non-string value, such as a number left by hand editing, falls back to the Desktop just as
    // empty text does.
    if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
        return fs::path(value.get<std::string>());
    }
    return desktop_folder();
}

std::string default_report_path(const Settings& settings, const std::tm& now) {
    // The name has minute precision, so two reports started within the same minute share a base
    // name and rely on engine::_unique_path to tell them apart.
    const std::string name = "diff_report_" + engine::format_time(now, "%Y%m%d_%H%M") + ".html";
    return engine::_unique_path((_report_save_dir(settings) / name).string());
}

}  // namespace duvo2::desktop
