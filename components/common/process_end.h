// Ending a child process by its id: a polite SIGTERM (after SIGCONT, in case
// it is stopped), SIGKILL once `grace` has passed, and the child reaped.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace common {

void end_process(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(5));

}  // namespace common
