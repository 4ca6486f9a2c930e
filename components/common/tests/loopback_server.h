// Test support: a cpp-httplib server on a free 127.0.0.1 port, and a
// throw-away certificate authority with one server certificate for it, made
// with the openssl tool in a temporary folder.
#pragma once

#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

namespace loopback {

// Serves `server` on its own thread until dropped.
class Running {
public:
    explicit Running(httplib::Server& server) : server_(server) {
        server_.set_tcp_nodelay(true);
        server_.set_keep_alive_timeout(2);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Running() {
        server_.stop();
        thread_.join();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    std::string https_url(std::string_view path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

private:
    httplib::Server& server_;
    int port_ = 0;
    std::thread thread_;
};

// "ca.pem" (the authority to trust), "server.pem" and "server.key" (for 127.0.0.1).
class TlsFiles {
public:
    TlsFiles() {
        char pattern[] = "/tmp/qd-tls-XXXXXX";
        dir_ = mkdtemp(pattern) ? pattern : "";
        std::string d = dir_.string();
        std::string script =
            "cd '" + d + "' && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 -subj /CN=TestCA && "
            "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 && "
            "printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 1 "
            "-extfile ext.cnf";
        ok_ = !d.empty() && std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
    }
    ~TlsFiles() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TlsFiles(const TlsFiles&) = delete;
    TlsFiles& operator=(const TlsFiles&) = delete;

    bool ok() const { return ok_; }
    std::string path(const char* name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
    bool ok_ = false;
};

}  // namespace loopback
