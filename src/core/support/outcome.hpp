#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace vortelin {

// A value, or a failure of type E saying what went wrong. Nobody can drop one unnoticed: ignoring
// a result is a compile error, and where a failure really does not matter the caller says so with
// (void). Every result in the launcher is one of these; what differs is only what a failure holds.
template <class T, class E = std::string>
class [[nodiscard]] Result : public std::expected<T, E> {
  public:
    using std::expected<T, E>::expected;
    Result(std::expected<T, E> other) : std::expected<T, E>(std::move(other)) {}
};

// A value, or one human-readable failure text that the status line can show as it is.
template <class T>
using Outcome = Result<T, std::string>;

using Failure = std::unexpected<std::string>;

// Passes a failure on unchanged where a result only travels through.
template <class T, class E>
std::unexpected<E> pass_on(std::expected<T, E>&& failed) {
    return std::unexpected<E>(std::move(failed).error());
}

}  // namespace vortelin

// The value of a result, or a return of its failure from the enclosing function with its text (and
// code) as they came: `auto file = VORTELIN_TRY(read_file(path));`, or `VORTELIN_TRY(flush(file));`
// for a result without a value. The enclosing function returns a result of the same failure type.
// A statement expression, which GCC and Clang (and so MinGW) share.
#define VORTELIN_TRY(...)                                                                     \
    __extension__({                                                                           \
        auto vortelin_try_result = (__VA_ARGS__);                                             \
        if (!vortelin_try_result) return ::vortelin::pass_on(std::move(vortelin_try_result)); \
        std::move(vortelin_try_result).value();                                               \
    })

namespace vortelin {

using Bytes = std::vector<std::uint8_t>;

}  // namespace vortelin
