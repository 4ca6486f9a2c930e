// tessaline-app: the desktop program.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app.h"

// glibc gives each thread that allocates an arena of its own, up to eight a
// core, and each arena keeps what its thread freed. With sixty-odd threads,
// many of them short-lived workers of a narrated page, that held memory grew
// while narrating; a few shared arenas reuse it instead.
constexpr int kMallocArenas = 4;

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread is held to it.
    mallopt(M_ARENA_MAX, kMallocArenas);
    std::vector<std::string> args(argv, argv + argc);
    int status = run(std::move(args));
    // Study threads may still run: end without static destructors under them.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}
