#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace vortelin {

// A value, or one human-readable failure text that the status line can show as it is.
template <class T>
using Outcome = std::expected<T, std::string>;

using Failure = std::unexpected<std::string>;

using Bytes = std::vector<std::uint8_t>;

}  // namespace vortelin
