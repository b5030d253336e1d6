#pragma once
// How kestrova-batch ends, as a batch engine's retry policy reads it.

#include <cstddef>
#include <stdexcept>
#include <string>

namespace kestrova::batch {

enum ExitStatus : int {
    kAllRows = 0,        // every site of the shard has its rows (those not checked marked)
    kNotAllChecked = 1,  // with --strict: some site could not be checked
    kBadInput = 2,       // bad usage or input: retrying changes nothing
    kEnvironment = 3,    // no display, no sandbox, the engine failed: worth retrying elsewhere
    kStopped = 4,        // stopped by a signal; the partial output is kept for --resume
};

// Ends the program with its status; the message names what went wrong.
class Failure : public std::runtime_error {
public:
    Failure(ExitStatus status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    ExitStatus Status() const { return status_; }

private:
    ExitStatus status_;
};

struct BadInput : Failure {
    explicit BadInput(const std::string& message) : Failure(kBadInput, message) {}
};

struct EnvironmentFailure : Failure {
    explicit EnvironmentFailure(const std::string& message) : Failure(kEnvironment, message) {}
};

// How a run of a shard ended.
enum class RunEnd { Finished, Stopped, EnvironmentFailed };

ExitStatus StatusOfRun(RunEnd end, bool strict, std::size_t sitesNotChecked);

}  // namespace kestrova::batch
