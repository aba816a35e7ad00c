// The launcher's own sign-in, alone in a process: against the community server at the given
// address, with the system's browser opener (xdg-open on PATH), as the account area's Sign in runs
// it. Prints "signed in as <user>" and exits 0, or prints the failure and exits 1.
// Usage: sign-in-driver <server base URL>
#include <chrono>
#include <cstdio>
#include <string>

#include "server/sign_in.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sign-in-driver <server base URL>\n");
        return 2;
    }
    vortelin::SignInOptions options;
    options.browser_timeout = std::chrono::seconds(90);
    const auto result = vortelin::run_sign_in(argv[1], options);
    if (!result) {
        std::printf("sign-in failed: %s\n", result.error().c_str());
        return 1;
    }
    std::printf("signed in as %s\n", result->user.c_str());
    return result->token.empty() ? 1 : 0;
}
