#pragma once

#include <chrono>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "platform/threads.hpp"
#include "support/fatal.hpp"
#include "support/outcome.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

// The message of a job: a value, or its failure (a text unless the job says otherwise).
template <class Value, class Error = std::string>
using JobMessage = Result<Value, Error>;

// Runs a job's body, turning an exception into its failure (Error made from the text, naming the
// job, so a report says which one broke), so the window never waits for ever on a broken job.
template <class Message, class Error>
Message run_catching(const std::function<Message(JobControl&)>& job, JobControl& control,
                     const std::string& name) {
    const auto in_job = name.empty() ? std::string("internal error") : "internal error in " + name;
    try {
        return job(control);
    } catch (const std::exception& error) {
        return std::unexpected(Error{in_job + ": " + error.what()});
    } catch (...) {
        return std::unexpected(Error{in_job});
    }
}

}  // namespace vortelin
