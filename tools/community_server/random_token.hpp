#pragma once

#include <string>

#include "support/outcome.hpp"

namespace vortelin::community {

// 32 bytes from OpenSSL's generator as 64 lowercase hex digits: safe in a query without escaping.
Outcome<std::string> random_token();

}  // namespace vortelin::community
