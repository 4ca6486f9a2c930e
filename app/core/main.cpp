// tessaline-app: the desktop program.
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app.h"

// glibc gives each thread that allocates an arena of its own, up to eight a
// core, and each arena keeps what its thread freed. With sixty-odd threads,
// many of them short-lived workers of a narrated page, that held memory grew
// while narrating; a few shared arenas reuse it instead. One a core, though:
// an import reads page texts on every core, and its workers spend most of
// their time allocating, so fewer arenas than workers leave them waiting on
// each other's locks (a 261-page manual took three times as long on four).
constexpr int kFewestMallocArenas = 4;

int malloc_arenas() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int count = sched_getaffinity(0, sizeof(cores), &cores) == 0 ? CPU_COUNT(&cores) : 0;
    return std::max(kFewestMallocArenas, count);
}

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread is held to it.
    mallopt(M_ARENA_MAX, malloc_arenas());
    std::vector<std::string> args(argv, argv + argc);
    int status = run(std::move(args));
    // Study threads may still run: end without static destructors under them.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}
