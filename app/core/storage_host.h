// Where the core's signed storage transfers may go. A configured backend
// (backend_config.h) names its own host, over http only when that host is
// this computer. Test runs of a Debug build (the automation build) may
// instead point them at a loopback storage host: QUORINDEL_TEST_STORAGE_CA
// names the PEM authority of that host's certificate, and the host is
// 127.0.0.1; other builds never read it. Without either the built-in
// storage host holds.
#pragma once

#include "shell/shell.h"

void manage_storage(shell::Builder& builder);
