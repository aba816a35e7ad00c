#pragma once

#include <string>
#include <string_view>

namespace vortelin {

// A URL as a text may show it: the values of query and fragment parameters that hold a credential
// (token, access_token, code, key, password, secret, sig, ...) and the password of a "user:password@"
// part become "***"; everything else stays as it is. Players share screenshots of the status line.
std::string redact_url(std::string_view url);

// Whether a parameter of that name holds a credential, whatever its letter case.
bool is_credential_key(std::string_view key);

}  // namespace vortelin
