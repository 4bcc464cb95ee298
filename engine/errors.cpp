#include "errors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <vector>

namespace duvo2::engine {
namespace {

std::string kind_name(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string name = (status == 0 && demangled) ? demangled.get() : type.name();
    // Our own kinds are known by their short names.
    const std::string ours = "duvo2::engine::";
    if (name.rfind(ours, 0) == 0) name = name.substr(ours.size());
    return name;
}

struct Unwound {
    std::vector<std::string> chain;
    std::string kind;
    std::string message;
};

void unwind(std::exception_ptr failure, Unwound& out) {
    try {
        std::rethrow_exception(failure);
    } catch (const ContextError& context) {
        out.chain.emplace_back(context.what());
        try {
            std::rethrow_if_nested(context);
        } catch (...) {
            unwind(std::current_exception(), out);
            return;
        }
        out.kind = "ContextError";
        out.message = context.what();
    } catch (const std::exception& e) {
        out.kind = kind_name(typeid(e));
        out.message = e.what();
    } catch (...) {
        out.kind = "unknown failure";
        out.message = "(no message)";
    }
}

}  // namespace

std::string diagnostic_text(std::exception_ptr failure) {
    Unwound u;
    unwind(failure, u);
    std::string text = "Failure of kind " + u.kind + "\n";
    if (!u.chain.empty()) {
        text += "Chain of calls (outermost first):\n";
        for (const auto& step : u.chain) text += "  " + step + "\n";
    }
    text += u.kind + ": " + u.message;
    return text;
}

std::exception_ptr innermost(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ContextError& context) {
        try {
            std::rethrow_if_nested(context);
        } catch (...) {
            return innermost(std::current_exception());
        }
        return failure;
    } catch (...) {
        return failure;
    }
}

}  // namespace duvo2::engine
