// Test runs of a Debug build (the automation build) may point the core's
// signed storage transfers at a loopback storage host:
// QUORINDEL_TEST_STORAGE_CA names the PEM authority of that host's
// certificate, and the host is 127.0.0.1. Other builds never read it.
#pragma once

#include "shell/shell.h"

void manage_test_storage(shell::Builder& builder);
