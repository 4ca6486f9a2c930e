// Runs the stand-in backend for the web-view tests: prints one JSON line
// {"url", "https_url", "anon_key", "ca_file", "cert_file"} and serves until
// its standard input closes or it is asked to stop.
#include <poll.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "backendtest/backend_server.h"

int main() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    backendtest::BackendServer server;
    if (!server.ok()) {
        std::fputs("backend_fixture: could not start the stand-in backend\n", stderr);
        return 1;
    }
    nlohmann::ordered_json ready{{"url", server.url()},
                                 {"https_url", server.https_url()},
                                 {"anon_key", server.anon_key()},
                                 {"ca_file", server.ca_file()},
                                 {"cert_file", server.cert_file()}};
    std::printf("%s\n", ready.dump().c_str());
    std::fflush(stdout);

    // Serves until a stop signal arrives or stdin closes, whichever is first.
    const int signals = signalfd(-1, &stops, SFD_CLOEXEC);
    if (signals < 0) {
        std::perror("backend_fixture: signalfd");
        return 1;
    }
    pollfd watched[] = {{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
    char buffer[256];
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[1].revents != 0) std::_Exit(0);
        if (watched[0].revents != 0 && read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    }
    return 0;
}
