/*
 * Registers at most one StorageConfig with the builder: in automation builds a non-empty test
 * authority wins by returning first, then comes a configured backend's host. With neither, nothing
 * is registered.
 */
#include "storage_host.h"

#include <cstdlib>
#include <memory>

#include "backend_config.h"
#include "commands/cloud/storage_transfer.h"

void manage_storage(shell::Builder& builder) {
#ifdef QUORINDEL_AUTOMATION
    const char* authority = std::getenv("QUORINDEL_TEST_STORAGE_CA");
    if (authority && *authority) {
        builder.manage(std::make_unique<commands::StorageConfig>(commands::StorageConfig{"127.0.0.1", authority}));
        return;
    }
#endif
    // Signed URLs of a configured backend lead to its own host.
    if (auto backend = configured_backend(); backend && *backend)
        builder.manage(std::make_unique<commands::StorageConfig>(
            commands::StorageConfig{(*backend)->host, "", (*backend)->plain_http}));
}
