#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <string_view>
#include <utility>

#include "support/outcome.hpp"

namespace vortelin {

// Whether the request itself failed (transport, or a status of 400 and above) or the answer's
// body could not be read; callers word the two differently.
struct HttpError {
    enum class Stage { Request, Read };
    Stage stage = Stage::Request;
    std::string description;
};

template <class T>
using HttpOutcome = std::expected<T, HttpError>;

// The player's text for a failed request: the request prefix when the request itself failed, the
// read prefix when the body could not be read; either followed by the error's description.
inline std::string failure_text(const HttpError& error, std::string_view request_prefix, std::string_view read_prefix) {
    return std::string(error.stage == HttpError::Stage::Request ? request_prefix : read_prefix) + error.description;
}

struct HttpHeader {
    std::string name;
    std::string value;
};

inline constexpr std::size_t kTextAnswerLimit = 10 * 1024 * 1024;

// A redirect never leads from https down to plain http (nor to any other scheme).
bool redirect_allowed(std::string_view from, std::string_view to);

// Sets up libcurl once for the whole process; call before any worker starts.
void http_global_init();

// Text answers are at most 10 MiB and must be UTF-8.
HttpOutcome<std::string> http_get_text(const std::string& url);
HttpOutcome<Bytes> http_get_bytes(const std::string& url);
HttpOutcome<std::string> http_post_text(const std::string& url, const HttpHeader& header,
                                        const std::string& body);

}  // namespace vortelin
