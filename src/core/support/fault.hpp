#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "support/outcome.hpp"

namespace vortelin {

// A failure as the player reads it, with an error code beside it, so code that must tell the kinds
// apart ("missing" from "unreadable") asks the failure rather than the disk again. The code is the
// system's, or one of the launcher's own refusals below.
struct Fault {
    std::string text;
    std::error_code code;
};

// A value, or a Fault.
template <class T>
using Checked = Result<T, Fault>;

// What the launcher itself refuses to read, as error codes of their own category.
enum class ReadRefusal { NotRegularFile = 1, TooBig, NotUtf8 };
const std::error_category& read_refusal_category();
inline std::error_code make_error_code(ReadRefusal refusal) {
    return {static_cast<int>(refusal), read_refusal_category()};
}

// The player's text alone, for callers that need nothing more.
template <class T>
Outcome<T> as_outcome(Checked<T>&& checked) {
    if (!checked) return Failure(std::move(checked.error().text));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*checked);
    }
}

}  // namespace vortelin

template <>
struct std::is_error_code_enum<vortelin::ReadRefusal> : std::true_type {};
