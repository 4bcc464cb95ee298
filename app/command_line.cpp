/*
 * Parses the command line into a CommandLine and runs one comparison on the console from it.
 * build_parser ties each CLI11 option to a field of the CommandLine that parse_command_line
 * creates, so parsing fills that struct directly. Help, version and parse errors return no
 * arguments, with status 0 or 2. command_line_mode then combines the flags with the stored
 * settings and refuses unusable report and JSON paths before asking for passwords. Only then does
 * it fill engine::RunParams and run the comparison, after which it may write the JSON summary and
 * open the browser. It returns 0, 1 on any error, or EXIT_DIFFERENCES.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <exception>
#include <limits>
#include <filesystem>

#include "engine/comparison_run.h"
#include "engine/errors.h"
#include "engine/page_ranges.h"
#include "engine/pixel_diff.h"
#include "report/image_folder.h"
#include "report/json_summary.h"

namespace duvo2::app {
namespace {

// These strings are built during static initialisation from the engine's default constants, so the
// help text shows those values.
const std::string DPI_HELP = "解像度 (default: " + std::to_string(engine::DEFAULT_DPI) + ")";
const std::string THRESHOLD_HELP =
    "差分しきい値 (default: " + std::to_string(engine::DEFAULT_THRESHOLD) + ")";
const std::string AMPLIFY_HELP =
    "差分増幅倍率 (default: " + std::to_string(engine::DEFAULT_AMPLIFY) + ")";

// A value that looks like an option ("--no-page-detect", "-h") means the
// value itself was left out; negative numbers stay values.
bool looks_like_option(const std::string& value) {
    // "-5" stays a value because '5' is neither a letter nor '-', while "--out" and "-h" count as
    // options; a lone "-" is too short to count.
    return value.size() >= 2 && value[0] == '-' &&
           (std::isalpha(static_cast<unsigned char>(value[1])) || value[1] == '-');
}

// CLI11 accepts the value when the returned message is empty and reports any non-empty message as
// the error. This check leaves the text unchanged.
CLI::Validator value_present() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            return looks_like_option(value) ? "値が指定されていません（「" + value + "」はオプションです）"
                                            : std::string();
        },
        "");
}

// Integers are read as a person writes them, not with C's rules (where
// "072" would be octal and "0x48" hexadecimal), and rewritten as plain decimal.
CLI::Validator integer_at_least(std::int64_t minimum) {
    // Used as a transform, so besides rejecting a value it may also rewrite the text that CLI11
    // later converts into the int field.
    return CLI::Validator(
        [minimum](std::string& value) -> std::string {
            if (looks_like_option(value)) {
                return "値が指定されていません（「" + value + "」はオプションです）";
            }
            const auto number = engine::read_integer(value);
            // The fields are int, so a number the reader accepts but int cannot hold is refused
            // like any non-integer.
            if (!number || *number < std::numeric_limits<int>::min() ||
                *number > std::numeric_limits<int>::max()) {
                return "整数で指定してください: " + value;
            }
            if (*number < minimum) {
                return std::to_string(minimum) + " 以上の整数で指定してください: " + value;
            }
            // For example "072" is stored as "72", so CLI11's own conversion only ever sees plain
            // decimal.
            value = std::to_string(*number);
            return {};
        },
        "");
}

void build_parser(CLI::App& app, CommandLine& args) {
    app.description("DUVO2 — PDF差分比較ツール");
    app.add_option("before", args.before, "修正前PDF（省略するとダイアログで選択）");
    app.add_option("after", args.after, "修正後PDF（省略するとダイアログで選択）");
    // With the smallest int as the minimum, the lower-bound test can never fail, so only the
    // option-lookalike and integer checks apply.
    constexpr std::int64_t ANY = std::numeric_limits<int>::min();
    app.add_option("--dpi", args.dpi, DPI_HELP)->transform(integer_at_least(1));
    app.add_option("--threshold", args.threshold, THRESHOLD_HELP)->transform(integer_at_least(ANY));
    app.add_option("--amplify", args.amplify, AMPLIFY_HELP)->transform(integer_at_least(ANY));
    app.add_option("--out", args.out, "出力HTMLファイル名")->check(value_present());
    app.add_flag("--no-page-detect", args.no_page_detect,
                 "ページ追加/削除の検知をオフにして1対1固定比較する");
    app.add_option("--pages-a", args.pages_a, "Beforeのページ指定 (例: 4-5 または 1,3,7-10)")
        ->type_name("RANGE")
        ->check(value_present());
    app.add_option("--pages-b", args.pages_b, "Afterのページ指定 (例: 4-5 または 1,3,7-10)")
        ->type_name("RANGE")
        ->check(value_present());
    app.add_option("--report-layout", args.report_layout,
                   "レポートの形式: single（画像を埋め込んだ1ファイル、既定）または folder（HTMLと画像フォルダー。長い文書向け）")
        ->type_name("LAYOUT")
        ->check(CLI::IsMember({"single", "folder"}));
    app.add_option("--json", args.json,
                   "結果の要約をJSONで書き出すファイル名（スクリプト・CI向け）")
        ->type_name("FILE")
        ->check(value_present());
    app.add_flag("--no-browser", args.no_browser,
                 "設定にかかわらず、レポートをブラウザで開かない（スクリプト向け）");
    app.add_flag("--exit-code", args.exit_code,
                 "差分・追加・削除が1つでもあれば終了ステータス3で終了する（なければ0）");
    app.set_version_flag("--version", std::string("duvo2 ") + DUVO2_VERSION,
                         "バージョンを表示して終了する");
}

}  // namespace

ParseOutcome parse_command_line(int argc, const char* const* argv, std::ostream& out,
                                std::ostream& err) {
    CommandLine args;
    // The parser holds references into args, and both are locals that live through the whole
    // parse.
    CLI::App app;
    app.name("duvo2");
    build_parser(app, args);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        // Help and version return no arguments and status 0, so main ends the program without
        // comparing.
        return {std::nullopt, 0};
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << "\n";
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& e) {
        // The usage line comes first, then the error, with status 2.
        err << CLI::Formatter().make_usage(&app, app.get_name()) << "duvo2: error: " << e.what()
            << "\n";
        return {std::nullopt, 2};
    }
    return {args, 0};
}

// Every failure before or during the comparison is caught here and becomes status 1; nothing
// escapes to the caller.
int command_line_mode(const CommandLine& args, desktop::Settings& settings, Services& services) {
    try {
        // The report path, the detection choice and the browser choice are
        // settled before any password is asked for.
        const std::tm now = services.clock();
        // Without --out, the report name comes from the settings and the clock's current time.
        const std::string path_out =
            !args.out.empty() ? args.out : desktop::default_report_path(settings, now);
        // The settings can turn detection and browser opening on, but the flags can only turn them
        // off.
        const bool detect = settings.get_bool("detect_page_changes") && !args.no_page_detect;
        const bool arrow_keys = settings.get_bool("arrow_key_navigation");
        const bool open_browser = settings.get_bool("auto_open_browser") && !args.no_browser;
        // Before a password is asked for or a page rendered: a report that
        // would overwrite an input, or that cannot be saved, is refused now.
        engine::check_report_path(path_out, args.before, args.after);
        if (args.report_layout == "folder") report::ImageFolder::check(path_out);
        if (!args.json.empty()) {
            engine::check_report_path(args.json, args.before, args.after);
            std::error_code ec;
            // Identical names are caught even when the file does not exist yet. equivalent reports
            // a missing file through ec and returns false instead of throwing, and it catches two
            // spellings of one existing file, such as "r.html" and "./r.html".
            if (args.json == path_out || std::filesystem::equivalent(args.json, path_out, ec)) {
                throw engine::InputError("JSONの保存先「" + args.json +
                                         "」がレポートと同じファイルです。別の保存先を指定してください。");
            }
        }

        // Unreadable PDFs print only their message here; every other exception falls through to
        // the outer handler's diagnostic text.
        try {
            services.out << "[0/3] PDFのパスワード確認中..." << std::endl;
            engine::RunParams params;
            params.pw_a = desktop::resolve_password(args.before, false, services.console_prompt,
                                                    services.out);
            params.pw_b = desktop::resolve_password(args.after, false, services.console_prompt,
                                                    services.out);
            // Page ranges are parsed after the passwords, so a malformed range is reported only
            // after the prompts; it ends in the outer handler.
            params.pages_a = engine::_parse_page_range(args.pages_a);
            params.pages_b = engine::_parse_page_range(args.pages_b);
            params.path_a = args.before;
            params.path_b = args.after;
            params.path_out = path_out;
            params.dpi = args.dpi;
            params.amplify = args.amplify;
            params.detect_page_changes = detect;
            params.arrow_key_navigation = arrow_keys;
            params.console = &services.out;
            params.layout = args.report_layout == "folder" ? engine::ReportLayout::folder
                                                           : engine::ReportLayout::single;
            params.clock = services.clock;
            engine::RunLog log;
            // The run log is collected only when a JSON summary was asked for.
            if (!args.json.empty()) params.log = &log;
            const engine::RunResult result = engine::run(params);
            if (!args.json.empty()) {
                // The summary is written after the run has finished, so a run that throws leaves
                // no JSON.
                report::write_file_atomically(args.json,
                                              report::summary_json({params, log, result}));
            }
            if (open_browser) services.browser.open(desktop::file_uri(path_out));
            // For example, 0 differences, 1 added and 0 removed give 1 > 0, so the status is 3.
            if (args.exit_code &&
                result.diff_count + result.added_count + result.removed_count > 0) {
                return EXIT_DIFFERENCES;
            }
        } catch (const engine::InvalidPDFError& e) {
            services.err << e.what() << "\n" << std::flush;
            return 1;
        }
    } catch (...) {
        services.err << engine::diagnostic_text(std::current_exception()) << "\n" << std::flush;
        return 1;
    }
    return 0;
}

}  // namespace duvo2::app
