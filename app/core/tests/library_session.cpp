#include "library_session.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

LibrarySession::LibrarySession(std::filesystem::path database, std::shared_ptr<llm::Client> tutor)
    : database_(std::move(database)), tutor_(std::move(tutor)) {
    auto opened = store::Store::open_with_recovery(database_, true);
    if (!opened) {
        ADD_FAILURE() << opened.error().display();
        return;
    }
    store_.emplace(std::move(*opened));
}

LibraryLock LibrarySession::library() {
    std::unique_lock lock(mutex_);
    return {std::move(lock), poisoned || !store_ ? nullptr : &*store_};
}

common::Result<bool> LibrarySession::delete_book(std::int64_t book_id) {
    auto library = this->library();
    if (!library.store) return common::fail("Library lock failed");
    QD_TRY_ASSIGN(auto book, library.store->book(book_id));
    QD_TRY(library.store->delete_book(book_id));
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
