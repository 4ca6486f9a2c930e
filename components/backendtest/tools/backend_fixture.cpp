// Runs the stand-in backend for the web-view tests: prints one JSON line
// {"url", "https_url", "anon_key", "ca_file", "cert_file"} and serves until
// its standard input closes or it is asked to stop.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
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

    // A thread of its own waits for the signals; closing stdin also ends it.
    std::thread([stops] {
        int signal = 0;
        sigwait(&stops, &signal);
        std::_Exit(0);
    }).detach();
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
