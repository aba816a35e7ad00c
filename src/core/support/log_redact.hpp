#pragma once

#include <string>
#include <string_view>

namespace vortelin {

// A log line as it may be written: the value after "key=" or in "\"key\": \"...\"" where the key
// holds a credential (token, code, state, code_verifier, code_challenge, password, ...), and
// whatever follows "Bearer" or "Authorization:", become "***". Applied to every line, whatever
// its caller already hid: a log is sent to strangers.
std::string redact_log_line(std::string_view line);

}  // namespace vortelin
