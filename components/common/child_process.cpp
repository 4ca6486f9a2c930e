/*
 * Runs a program with posix_spawn and collects its output and exit status under a time limit.
 * spawn_child prepares the environment, arguments and pipes and gives the read ends to a Child.
 * finish_within then starts one reader thread per pipe while the calling thread polls waitpid. The
 * threads write into the Readers object the Child owns, so they must be joined before it is
 * destroyed or its streams are moved out. reaped_ records that the pid was collected, which keeps
 * the destructor from killing and waiting again.
 */
#include "common/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <system_error>
#include <thread>

#include "common/mutex.h"

extern char** environ;

namespace common {

namespace {

Error system_error(int code) { return Error(std::generic_category().message(code)); }

// Only the field that applies is filled: a child ended by SIGKILL gives signal 9 and leaves code
// at 0, so code alone does not show success.
ExitStatus decode_status(int raw) {
    ExitStatus status;
    if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
    return status;
}

void read_to_end(int fd, StreamRead& into) {
    try {
        char buffer[16384];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            // End of file comes only when every copy of the write end is closed, including copies
            // inherited by processes the child started.
            if (n == 0) return;
            if (n < 0) {
                if (errno == EINTR) continue;
                into.error = system_error(errno);
                return;
            }
            into.bytes.append(buffer, static_cast<size_t>(n));
        }
    } catch (...) {
        // An exception leaving a thread's function would terminate the whole process, so a failed
        // append is kept as a flag.
        into.reader_failed = true;
    }
}

}  // namespace

// Kept on the heap because the threads capture its address; moving a Child moves only the pointer.
struct Child::Readers {
    Mutex mutex;
    std::condition_variable_any changed;
    int finished QD_GUARDED_BY(mutex) = 0;
    // Each reader's own until it has counted itself finished.
    StreamRead out;
    StreamRead err;
    std::thread out_thread;
    std::thread err_thread;

    void start(int fd, StreamRead& into, std::thread& thread) {
        thread = std::thread([this, fd, &into] {
            read_to_end(fd, into);
            MutexLock lock(mutex);
            // Counted after the last write to the stream, so a reader included in the count no
            // longer touches it.
            ++finished;
            changed.notify_all();
        });
    }

    // True when every started reader ended before `deadline`.
    bool wait_until(std::chrono::steady_clock::time_point deadline, int started) {
        MutexLock lock(mutex);
        while (finished < started)
            if (changed.wait_until(lock, deadline) == std::cv_status::timeout) return finished >= started;
        return true;
    }

    void join() {
        if (out_thread.joinable()) out_thread.join();
        if (err_thread.joinable()) err_thread.join();
    }
};

Child::Child(pid_t pid, Descriptor out, Descriptor err) : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}

// The source is left with pid -1 and marked reaped, so its destructor does not touch the process.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(std::exchange(other.reaped_, true)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      readers_(std::move(other.readers_)) {}

Child::~Child() {
    // Killing comes before joining: a reader returns only at end of file, so joining first could
    // wait as long as the child runs.
    if (pid_ > 0 && !reaped_) kill_and_reap();
    if (readers_) readers_->join();
}

void Child::kill_and_reap() {
    // The child leads its own group; killing the group also ends whatever it
    // started that may still hold the pipes open.
    ::kill(-pid_, SIGKILL);
    if (!reaped_) {
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
}

// The limit covers both phases, the child's exit and the draining of its pipes. With a limit of
// 1000 ms, a child that exits after 400 ms leaves the readers about 600 ms.
Result<ChildRun> Child::finish_within(std::chrono::milliseconds limit, std::chrono::milliseconds poll) {
    auto start = std::chrono::steady_clock::now();
    auto deadline = start + limit;

    readers_ = std::make_unique<Readers>();
    try {
        readers_->start(out_.get(), readers_->out, readers_->out_thread);
        readers_->start(err_.get(), readers_->err, readers_->err_thread);
    } catch (const std::system_error&) {
        // The first reader may already be running when the second fails to start; killing the
        // group lets it reach end of file, so that the join can return.
        kill_and_reap();
        readers_->join();
        return fail("failed to spawn thread");
    }

    ChildRun run;
    for (;;) {
        int raw = 0;
        pid_t got = ::waitpid(pid_, &raw, WNOHANG);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(system_error(errno));
        }
        if (got == pid_) {
            reaped_ = true;
            run.status = decode_status(raw);
            break;
        }
        // Checked after waitpid, so a child found to have exited keeps its status even if the
        // limit has just passed.
        if (std::chrono::steady_clock::now() - start > limit) {
            kill_and_reap();
            readers_->join();
            run.timed_out = true;
            return run;
        }
        std::this_thread::sleep_for(poll);
    }

    // Something the child left behind may still hold a pipe; it gets the rest
    // of the time limit and is then killed with the group.
    if (!readers_->wait_until(deadline, 2)) {
        ::kill(-pid_, SIGKILL);
        readers_->join();
        run.timed_out = true;
        return run;
    }
    // After the join neither thread uses the streams, so they can be moved out without the lock.
    readers_->join();
    run.out = std::move(readers_->out);
    run.err = std::move(readers_->err);
    return run;
}

Result<Child> spawn_child(const ChildCommand& command) {
    // The environment: inherited, less what is removed or replaced, plus the additions.
    std::vector<std::string> env_strings;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view variable(*entry);
        // An entry without "=" is taken whole as the name, since substr stops at the end of the
        // string.
        std::string_view name = variable.substr(0, variable.find('='));
        bool dropped = false;
        for (const auto& removed : command.env_remove) dropped = dropped || name == removed;
        for (const auto& [set_name, value] : command.env_set) dropped = dropped || name == set_name;
        if (!dropped) env_strings.emplace_back(variable);
    }
    for (const auto& [name, value] : command.env_set) env_strings.push_back(name + "=" + value);

    std::vector<std::string> arg_strings;
    arg_strings.push_back(command.program.string());
    arg_strings.insert(arg_strings.end(), command.args.begin(), command.args.end());

    // These arrays point into arg_strings and env_strings, which must be complete by now and
    // outlive the spawn; growing either vector could move the characters.
    std::vector<char*> argv, envp;
    for (auto& arg : arg_strings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& variable : env_strings) envp.push_back(variable.data());
    envp.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the original pipe ends out of the new program; the copies dup2 makes at
    // 1 and 2 do not carry the flag.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(system_error(errno));
    Descriptor out_read(out_pipe[0]), out_write(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(system_error(errno));
    Descriptor err_read(err_pipe[0]), err_write(err_pipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    // Ignored signals and the signal mask survive exec, so both are reset, or the child could
    // start deaf to SIGTERM.
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 means a new group whose id is the child's pid, which the kills of -pid_ rely on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, command.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent's own write ends must close, or the readers would never see end of file.
    out_write.reset();
    err_write.reset();
    if (spawned != 0) return fail(system_error(spawned));
    return Child(pid, std::move(out_read), std::move(err_read));
}

}  // namespace common
