#pragma once
// Tests each chosen file once before a comparison: is it a PDF that opens,
// and does it need a password? Asks for the password until it opens.

#include <iostream>
#include <optional>
#include <string>

#include "engine/errors.h"
#include "engine/types.h"

namespace duvo2::desktop {

using engine::InputError;
using engine::InvalidPDFError;
using engine::Password;

// Stands where a person types a password: the console or a masked dialog.
class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;
    // The entered text, or nothing when the user cancelled the prompt.
    virtual std::optional<std::string> ask(const std::string& name, const std::string& text,
                                           bool retry) = 0;
};

// Reads one line without echo from the terminal, or from standard input when
// that is not a terminal, so that scripts can answer.
class ConsolePasswordPrompt : public PasswordPrompt {
public:
    std::optional<std::string> ask(const std::string& name, const std::string& text,
                                   bool retry) override;
};

// Absent when the document opens without a password, else the password that
// opened it. gui_mode asks without limit until cancelled; the console three times.
Password resolve_password(const std::string& path, bool gui_mode, PasswordPrompt& prompt,
                          std::ostream& out = std::cout);

// The file's name as the messages show it.
std::string display_name(const std::string& path);

}  // namespace duvo2::desktop
