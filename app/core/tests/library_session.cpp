/*
 * Opens a real library, with recovery, and lends its store to commands under a mutex. Access fails
 * while the library is poisoned or if opening failed, and a guard keeps the mutex held until it is
 * dropped. Deleting a book also clears it as the open one and removes its source copy.
 */
#include "library_session.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "runtime/library.h"

LibrarySession::LibrarySession(std::filesystem::path database, std::shared_ptr<llm::Client> tutor)
    : database_(std::move(database)), tutor_(std::move(tutor)) {
    auto opened = store::Store::open_with_recovery(database_, true);
    if (!opened) {
        ADD_FAILURE() << opened.error().display();
        // The store stays empty, so later locks report failure.
        return;
    }
    library_->store.emplace(std::move(*opened));
    library_->store->set_language_detector(runtime::importer_language_detector());
}

common::Result<LibraryGuard> TestLibrary::lock() {
    std::unique_lock lock(mutex_);
    if (poisoned || !store) return common::fail(kLibraryLockFailed);
    return LibraryGuard(std::move(lock), *store);
}

common::Result<bool> LibrarySession::delete_book(std::int64_t book_id) {
    QD_TRY_ASSIGN(auto library, lock_library());
    // Read before the delete, since the hash and path are needed afterwards.
    QD_TRY_ASSIGN(auto book, library->book(book_id));
    QD_TRY(library->delete_book(book_id));
    bool was_open = open_book == book_id;
    if (was_open) open_book.reset();
    if (book && book->source_sha256 && book->source_sha256->size() == 64) {
        for (std::string_view extension : {"pdf", "txt"}) {
            if (!book->source_path.ends_with(extension)) continue;
            std::error_code ignored;
            std::filesystem::remove(
                database_.parent_path() / "downloaded_sources" / fmt::format("{}.{}", *book->source_sha256, extension),
                ignored);
        }
    }
    return was_open;
}
