// The shell plugin "secure-storage": the page's client library keeps its
// backend session through it in the secret store (auth_session_store.h).
// Commands "get" {key} → the text or null, "set" {key, value}, "remove"
// {key}; each runs off the main thread, since the store may block.
#pragma once

#include <memory>

#include "shell/shell.h"

std::unique_ptr<shell::Plugin> secure_storage_plugin();
