// Child processes with captured output and a time limit.
//
// `spawn_child` starts a program with standard input from the null device and
// standard output and standard error on pipes, in a process group of its own.
// `Child::finish_within` reads both pipes on two threads (so a chatty child
// never blocks on a full pipe), polls for the child's exit and, past the
// limit, kills the whole group (grandchildren holding the pipes included).
//
// A Child is used from one thread at a time. Destroying one that was not
// finished kills and reaps it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/descriptor.h"
#include "common/result.h"

namespace common {

struct ChildCommand {
    std::filesystem::path program;
    // Arguments after the program name.
    std::vector<std::string> args;
    // The child's environment: the parent's, less `env_remove`, with
    // `env_set` added (replacing variables of the same name).
    std::vector<std::pair<std::string, std::string>> env_set;
    std::vector<std::string> env_remove;
};

struct ExitStatus {
    int code = 0;    // the exit code when the child exited
    int signal = 0;  // the signal that ended it, or 0
    bool success() const { return signal == 0 && code == 0; }
};

// One output stream as its reader thread saw it.
struct StreamRead {
    std::string bytes;
    std::optional<Error> error;   // a failed read
    bool reader_failed = false;   // the reader itself broke (out of memory)
};

// What a finished child gave back.
struct ChildOutput {
    ExitStatus status;
    std::string out;
    std::string err;
};

struct ChildRun {
    bool timed_out = false;  // killed at the limit; status and streams then mean nothing
    ExitStatus status;
    StreamRead out;
    StreamRead err;
};

class Child {
public:
    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }

    // Starts the readers ("failed to spawn thread" when it cannot), waits for
    // the child, checking every `poll`, and kills it once more than `limit`
    // has passed. Fails only when the readers cannot start or waiting fails.
    Result<ChildRun> finish_within(std::chrono::milliseconds limit,
                                   std::chrono::milliseconds poll = std::chrono::milliseconds(25));

private:
    struct Readers;
    friend Result<Child> spawn_child(const ChildCommand& command);
    Child(pid_t pid, Descriptor out, Descriptor err);
    void kill_and_reap();

    pid_t pid_ = -1;
    bool reaped_ = false;
    Descriptor out_;
    Descriptor err_;
    std::unique_ptr<Readers> readers_;
};

// Starts the program (not searched on PATH). The error carries the system's
// reason, such as "No such file or directory".
Result<Child> spawn_child(const ChildCommand& command);

}  // namespace common
