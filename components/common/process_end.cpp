/*
 * Stops one child process, polling for its exit and blocking for up to the grace period.
 */
#include "common/process_end.h"

#include <signal.h>
#include <sys/wait.h>

#include <thread>

namespace common {

void end_process(pid_t pid, std::chrono::milliseconds grace) {
    // To kill, 0 means the caller's own group and -1 every process it may signal.
    if (pid <= 0) return;
    kill(pid, SIGCONT);
    kill(pid, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + grace;
    // Zero means still running; the child's id (now reaped) or an error ends the loop.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace common
