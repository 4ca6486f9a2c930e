// A private secret store for one test: gnome-keyring-daemon on the D-Bus
// session of a DesktopSession, its login keyring created in the session's own
// data folder and unlocked with a throw-away password. While it lives, this
// process talks to that bus. The daemon is ended by its process id.
#pragma once

#include <sys/types.h>

#include <string>

#include "desktop_session.h"

class KeyringSession {
public:
    KeyringSession();
    ~KeyringSession();
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    // Empty when the store is up; else what went wrong.
    const std::string& failure() const { return failure_; }

private:
    DesktopSession desktop_;
    pid_t daemon_ = -1;
    std::string failure_;
};
