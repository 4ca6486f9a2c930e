/*
 * Turns the errors of an import's steps into sentences the learner can act on. The sentence is
 * picked either by walking the error's chain of causes for a system or SQLite code, or by
 * comparing the outermost message with the constants the readers fail with. `learner_error` then
 * puts it on top of the original error, which stays below as a private cause. Cancelling is the
 * exception: it answers with its bare message, without prefix or cause. Nothing here keeps state.
 */
#include "commands/import/import_failure.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "commands/interview/document_text.h"
#include "common/regular_file.h"
#include "ingest/document.h"

namespace commands {
namespace {

// The PDF header may come after some junk, within the first kilobyte.
constexpr std::size_t kPdfHeaderSearch = 1024;

constexpr std::string_view kChooseAnother = "Choose a PDF, TXT, or Markdown (MD) file.";

// The learner's words, with everything else below them.
common::Error learner_error(std::string_view words, common::Error cause) {
    // The prefix is added here, so callers pass the bare sentence.
    return common::Error(fmt::format("Import failed: {}", words), std::move(cause)).with_private_causes();
}

// The first system error code along the chain, 0 when there is none.
int system_code(const common::Error& error) {
    // The outermost code that is not 0 wins. When `copy_destination` cannot make its folder, the
    // "creating ..." link has no code of its own and the walk goes on to the system error below
    // it, say EACCES.
    for (const common::Error* link = &error; link != nullptr; link = link->cause())
        if (link->code() != 0) return link->code();
    return 0;
}

bool sqlite_code(const common::Error& error, int code) {
    // SQLite's extended codes keep the primary code in their low byte: SQLITE_READONLY_DBMOVED is
    // 1032, and 1032 & 0xff is 8, SQLITE_READONLY. Unlike `system_code`, the walk does not end at
    // the first code it meets.
    for (const common::Error* link = &error; link != nullptr; link = link->cause())
        if ((link->code() & 0xff) == code) return true;
    return false;
}

bool is_link(const std::filesystem::path& path) {
    struct stat named {};
    // `lstat` looks at the name itself; `stat` would follow the link and fail when its target is
    // missing.
    return ::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode);
}

std::string not_a_document() { return fmt::format("This file is not a PDF or a text file. {}", kChooseAnother); }

}  // namespace

common::Error file_not_read(const std::filesystem::path& path, const common::Error& error) {
    common::Error cause(fmt::format("reading {}", path.string()), error);
    // Compared with the outermost message only, so the reader's error has to arrive here
    // unwrapped.
    if (error.message() == common::kNotARegularFile) return learner_error(not_a_document(), std::move(cause));
    switch (system_code(error)) {
        case ENOENT:
        case ENOTDIR:
            // ENOENT comes for a missing file and for a link whose target is missing; only the
            // name itself tells them apart.
            if (is_link(path))
                return learner_error("The file is a link that leads nowhere. Choose the file it stood for instead.",
                                     std::move(cause));
            return learner_error("The file is gone: it was moved, renamed or deleted. Choose it again where it is now.",
                                 std::move(cause));
        // The links lead in a circle, or too many follow one another.
        case ELOOP:
            return learner_error("The file is a link that leads nowhere. Choose the file it stood for instead.",
                                 std::move(cause));
        case EACCES:
        case EPERM:
            return learner_error("Quorindel may not read this file. Give your account permission to read it, or copy "
                                 "it somewhere you can and import the copy.",
                                 std::move(cause));
        default:
            return learner_error("The file could not be read from its disk. Copy it to another folder and import the "
                                 "copy.",
                                 std::move(cause));
    }
}

common::Error document_not_loaded(const std::filesystem::path& path, std::string_view head,
                                  const common::Error& error) {
    const std::string_view message = error.message();
    // Checked before the cause is built, so a stopped load gives the same answer as a stop noticed
    // between the import's steps.
    if (message == ingest::kImportStopped) return import_cancelled();
    common::Error cause(fmt::format("loading {}", path.string()), error);
    if (message == kUnsupportedFileType) return learner_error(kUnsupportedFileType, std::move(cause));
    if (message == ingest::kEmptyTextFile) return learner_error(ingest::kEmptyTextFile, std::move(cause));
    if (message == ingest::kLockedPdf)
        return learner_error("This PDF is locked with a password. Save a copy without the password and import that.",
                             std::move(cause));
    if (message == ingest::kPdfTooSlow)
        return learner_error("This PDF is damaged: none of its pages could be read in time. Try another copy of it.",
                             std::move(cause));
    if (message == ingest::kUnreadablePdf) {
        // `substr` cuts at the end of a shorter file, so `head` may be the whole file or only a
        // few bytes. The five characters must lie wholly within the first 1024 bytes, so they
        // start at offset 1019 at the latest.
        if (head.substr(0, kPdfHeaderSearch).find("%PDF-") == std::string_view::npos)
            return learner_error(not_a_document(), std::move(cause));
        return learner_error("This PDF is damaged and cannot be read. Try another copy of it.", std::move(cause));
    }
    return learner_error("This document could not be read. Try another copy of it.", std::move(cause));
}

common::Error copy_not_kept(const common::Error& error) {
    // A used-up quota (EDQUOT) is told as a full disk, since freeing space helps with both.
    switch (system_code(error)) {
        case ENOSPC:
        case EDQUOT:
            return learner_error("The disk is full, so the library could not keep a copy of the document. Free some "
                                 "disk space, then import it again.",
                                 error);
        case EROFS:
        case EACCES:
        case EPERM:
            return learner_error("The library folder cannot be written, so it could not keep a copy of the document. "
                                 "Check that your account may write to it, then import it again.",
                                 error);
        default:
            // With no known code the sentence names both likely remedies.
            return learner_error("The library could not keep a copy of the document. Free some disk space or check "
                                 "that the library folder can be written, then import it again.",
                                 error);
    }
}

common::Error library_not_read(const common::Error& error) {
    return learner_error("The library could not be read. Restart Quorindel and import the document again.", error);
}

common::Error book_not_stored(const common::Error& error) {
    // Matched by primary code, so extended variants get the same sentence.
    if (sqlite_code(error, SQLITE_FULL))
        return learner_error("The disk is full, so the book could not be stored. Free some disk space, then import "
                             "it again.",
                             error);
    if (sqlite_code(error, SQLITE_READONLY))
        return learner_error("The library cannot be written, so the book could not be stored. Check that your "
                             "account may write to the library folder, then import it again.",
                             error);
    return learner_error("The library could not store the book. Restart Quorindel and import the document again.",
                         error);
}

// The text stays exactly `kImportCancelled`, without the "Import failed:" prefix.
common::Error import_cancelled() { return common::Error(std::string(kImportCancelled)); }

}  // namespace commands
