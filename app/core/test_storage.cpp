/*
 * Registers the loopback StorageConfig when an automation build finds a non-empty authority
 * variable; in other builds the function does nothing.
 */
#include "test_storage.h"

#include <cstdlib>
#include <memory>

#include "commands/storage_transfer.h"

void manage_test_storage([[maybe_unused]] shell::Builder& builder) {
#ifdef QUORINDEL_AUTOMATION
    const char* authority = std::getenv("QUORINDEL_TEST_STORAGE_CA");
    if (authority && *authority)
        builder.manage(std::make_unique<commands::StorageConfig>(commands::StorageConfig{"127.0.0.1", authority}));
#endif
}
