#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "support/fatal.hpp"
#include "support/outcome.hpp"

namespace vortelin {

// The receiving end of a one-shot channel: exactly one message travels from a worker thread to the
// UI thread. Dropping the receiver abandons the worker, whose message is then discarded.
template <class Message>
class Task {
public:
    explicit Task(std::future<Message> future) : future_(std::move(future)) {}

    // Takes the message if it has arrived; never waits.
    std::optional<Message> try_take() {
        if (!future_.valid()) return std::nullopt;
        if (future_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
        return future_.get();
    }

private:
    std::future<Message> future_;
};

// Runs job on a new detached thread with its own copies of the inputs (captured by value) and
// returns the receiving end. A job that throws delivers a failure text instead of nothing, so the
// window never waits for ever on a broken job. The operating system refusing a thread is fatal.
template <class Value>
Task<Outcome<Value>> spawn_task(std::function<Outcome<Value>()> job) {
    std::promise<Outcome<Value>> sender;
    auto receiver = sender.get_future();
    try {
        std::thread([sender = std::move(sender), job = std::move(job)]() mutable {
            Outcome<Value> message = [&]() -> Outcome<Value> {
                try {
                    return job();
                } catch (const std::exception& error) {
                    return Failure(std::string("internal error: ") + error.what());
                } catch (...) {
                    return Failure(std::string("internal error"));
                }
            }();
            // The receiver may be gone already; the message is then simply dropped with the channel.
            sender.set_value(std::move(message));
        }).detach();
    } catch (const std::system_error& error) {
        fatal(std::string("failed to spawn thread: ") + error.what());
    }
    return Task<Outcome<Value>>(std::move(receiver));
}

}  // namespace vortelin
