#include "random_token.hpp"

#include <openssl/rand.h>

#include <array>

namespace vortelin::community {

Outcome<std::string> random_token() {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        return Failure("the random number generator failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (auto byte : bytes) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

}  // namespace vortelin::community
