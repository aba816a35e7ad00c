#include "mods/set_job.hpp"

namespace vortelin {

Outcome<SetJobDone> run_set_job(const std::string&, const SetJob&, JobControl&, const TransferLimits&,
                                const ConfigFolder&) {
    return Failure("Get ready is not built yet");
}

}  // namespace vortelin
