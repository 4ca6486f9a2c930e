// tessaline-app: the desktop program.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    int status = run(std::move(args));
    // Study threads may still run: end without static destructors under them.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}
