// Placeholder until the sign-in lands.
#include "server/sign_in.hpp"

namespace vortelin {
Outcome<SignedIn> run_sign_in(const std::string&, const SignInOptions&) { return Failure("not built yet"); }
}  // namespace vortelin
