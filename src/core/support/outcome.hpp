#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace vortelin {

// A value, or one human-readable failure text that the status line can show as it is. Nobody can
// drop one unnoticed: ignoring a result is a compile error, and where a failure really does not
// matter the caller says so with (void).
template <class T>
class [[nodiscard]] Outcome : public std::expected<T, std::string> {
  public:
    using std::expected<T, std::string>::expected;
    Outcome(std::expected<T, std::string> other) : std::expected<T, std::string>(std::move(other)) {}
};

using Failure = std::unexpected<std::string>;

using Bytes = std::vector<std::uint8_t>;

}  // namespace vortelin
