/*
 * Stores a report's images as JPEG files in a folder beside the report, named after the report's
 * stem plus "_files", and hands back relative addresses to them. The static check() runs on the
 * report path before any work and refuses anything at the folder's path that is not a directory
 * holding only files whose names match written_by_us. create() then clears those files from an
 * existing folder or makes a new one. place() writes one JPEG per call and returns the escaped
 * folder name joined to the file name. Because check and create share the name rule, every file
 * that check accepts is one that create deletes.
 */
#include "image_folder.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>
#include <system_error>

#include "engine/errors.h"

namespace duvo2::report {
namespace {

namespace fs = std::filesystem;
using engine::ReportFileError;

// Exactly the names place() is given by the report writer.
bool written_by_us(const fs::directory_entry& entry) {
    // Names are "a{n}", "a{n}-b{m}" or "b{n}", then one of five roles, an optional "_thumb", then
    // ".jpg". For example, "a1-b1_before.jpg" and "b3_page_thumb.jpg" match, while "notes.txt" and
    // "a1-b1_before.png" do not.
    static const std::regex name(
        R"((a[0-9]+(-b[0-9]+)?|b[0-9]+)_(before|after|difference|highlight|page)(_thumb)?\.jpg)");
    // The error_code overloads return false rather than throw, so an entry whose status cannot be
    // read counts as not ours. is_regular_file follows links, so the is_symlink test is what
    // rejects a link to a JPEG.
    std::error_code ec;
    return entry.is_regular_file(ec) && !entry.is_symlink(ec) &&
           std::regex_match(entry.path().filename().string(), name);
}

// A relative URL path segment: every byte outside the unreserved set escaped,
// so spaces, "#", "%" and non-ASCII names all resolve.
std::string url_segment(const std::string& text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    // Each byte, including each byte of a UTF-8 name, becomes either itself or "%" and two hex
    // digits. For example, ' ' (0x20) gives 0x20 >> 4 = 2 and 0x20 & 15 = 0, so it becomes "%20",
    // and "a report#1" becomes "a%20report%231".
    for (const unsigned char c : text) {
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

}  // namespace

// stem() drops only the last extension, so "out/a report#1.html" gives "out/a report#1_files" and
// "r.v2.html" gives "r.v2_files".
fs::path ImageFolder::folder_for(const std::string& report_path) {
    const fs::path report(report_path);
    return report.parent_path() / (report.stem().string() + "_files");
}

// address_prefix_ reads folder_, which works only because folder_ is declared first in the class.
// Only the folder's own name is kept because the report sits in the same directory as the folder.
ImageFolder::ImageFolder(const std::string& report_path)
    : folder_(folder_for(report_path)),
      address_prefix_(url_segment(folder_.filename().string()) + "/") {}

void ImageFolder::check(const std::string& report_path) {
    const fs::path folder = folder_for(report_path);
    std::error_code ec;
    const auto status = fs::symlink_status(folder, ec);
    if (!fs::exists(status)) return;
    // symlink_status does not follow links, so a symlink at the folder's name is refused even when
    // it points to a directory.
    bool ours = fs::is_directory(status);
    if (ours) {
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            if (!written_by_us(entry)) {
                ours = false;
                break;
            }
        }
        // A directory that cannot be listed is treated like one holding foreign files.
        if (ec) ours = false;
    }
    if (!ours) {
        throw engine::InputError("画像フォルダー「" + folder.string() +
                                 "」にDUVO2が書いたもの以外のファイルがあるため、置き換えられません。\n"
                                 "別の保存先を指定するか、このフォルダーを移動してください。");
    }
}

void ImageFolder::create() {
    std::error_code ec;
    if (fs::is_directory(folder_, ec)) {
        for (const auto& entry : fs::directory_iterator(folder_, ec)) {
            // Only matching files are removed, and a failed removal leaves ec set for the test
            // below.
            if (written_by_us(entry)) fs::remove(entry.path(), ec);
        }
    } else {
        fs::create_directory(folder_, ec);
    }
    // This also catches a plain file that already has the folder's name, because create_directory
    // cannot replace it.
    if (ec || !fs::is_directory(folder_)) {
        throw ReportFileError(ReportFileError::Stage::create, folder_.string(), ec.message());
    }
}

// This is called from several threads at once, and the unique names keep the calls apart, each
// with its own file.
std::string ImageFolder::place(const std::string& jpeg, const std::string& name) {
    const fs::path file = folder_ / name;
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) throw ReportFileError(ReportFileError::Stage::create, file.string(), std::strerror(errno));
    const bool written = std::fwrite(jpeg.data(), 1, jpeg.size(), out) == jpeg.size();
    // errno is saved here because fclose may change it. A short write reports fwrite's error, and
    // otherwise fclose's error is reported.
    const int saved = errno;
    if (std::fclose(out) != 0 || !written) {
        throw ReportFileError(ReportFileError::Stage::write, file.string(),
                              std::strerror(written ? errno : saved));
    }
    // The name is plain ASCII, so it is appended without escaping, for example
    // "a%20report%231_files/a1-b1_before.jpg".
    return address_prefix_ + name;
}

}  // namespace duvo2::report
