# Writes a manual page from the program's own --help and --version, so that
# the page never disagrees with the program. UTF-8 passes through unchanged.
#   cmake -DPROGRAM=... -DOUT=... -P man_page.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()
execute_process(COMMAND ${PROGRAM} --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^duvo2 " "" version "${version}")

# roff: backslashes and minus signs are escaped, a leading dot or quote is guarded.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")

set(page ".TH DUVO2 1 \"\" \"duvo2 ${version}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\nduvo2 \\- PDF差分比較ツール\n")
string(APPEND page ".SH SYNOPSIS\n.B duvo2\n[\\fIOPTIONS\\fR] [\\fIbefore.pdf\\fR \\fIafter.pdf\\fR]\n")
string(APPEND page ".SH DESCRIPTION\n2つのPDF（修正前・修正後）を画像として比較し、差分をHTMLレポートに書き出します。\n")
string(APPEND page "2つのファイルを指定するとコンソールで比較し、指定しないとデスクトップアプリケーションを開きます。\n")
string(APPEND page ".SH OPTIONS\n.nf\n${help}.fi\n")
string(APPEND page ".SH EXIT STATUS\n0: 完了、1: 失敗、2: コマンドラインの誤り、3: \\-\\-exit\\-code 指定時に差分・追加・削除があった\n")
file(WRITE ${OUT} "${page}")
