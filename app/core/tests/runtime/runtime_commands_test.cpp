// Starting and stopping a real study session through the commands:
// library ownership, account identifiers, the landed commands reaching the
// session, and removing the local profile.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/child_role.h"
#include "runtime_commands_fixture.h"

namespace runtime_commands_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both identifiers have the 8-4-4-4-12 hexadecimal shape that an account start accepts. The
// malformed ones further down are small departures from kOwner.
constexpr const char* kOwner = "0A1B2C3D-4E5F-6789-ABCD-EF0123456789";
constexpr const char* kOther = "11111111-2222-3333-4444-555555555555";
constexpr const char* kStarted = R"({"ok":"Models warmed. Import a PDF or text file to begin."})";
// The reply when a session is already running. It differs from kStarted, so a test can tell a kept
// session from a newly built one.
constexpr const char* kReady = R"({"ok":"Tessaline is ready."})";
constexpr const char* kNull = R"({"ok":null})";

TEST_F(RuntimeCommands, TheFirstAccountClaimsTheLegacyLibraryAndOthersGetTheirOwn) {
    // The library from before accounts.
    ASSERT_EQ(page_text("start_runtime"), kStarted);
    // A start without an account opens the library directly in the data folder, which is what the
    // legacy flag reports.
    EXPECT_EQ(legacy_active(), R"({"ok":true})");
    // The session's events end with its state.
    const std::string tick = page_text("runtime_tick");
    // Only the two ends of the reply are compared, so the events between them may vary.
    EXPECT_TRUE(tick.starts_with(R"({"ok":[)") && tick.ends_with(R"({"State":"Idle"}]})")) << tick;
    EXPECT_EQ(page_text("stop_runtime"), kNull);
    // The second stop finds no session and still answers null, so stopping twice is harmless.
    EXPECT_EQ(page_text("stop_runtime"), kNull);
    // A start without an account claims nothing. The library file it leaves, with no owner
    // recorded, is the state that the next start needs.
    EXPECT_FALSE(fs::exists(data_ / "legacy-library-owner"));
    ASSERT_TRUE(fs::exists(data_ / "study.sqlite3"));

    ASSERT_EQ(start(kOwner), kStarted);
    EXPECT_EQ(read(data_ / "legacy-library-owner"), kOwner);
    EXPECT_EQ(legacy_active(), R"({"ok":true})");
    // A running session is kept, whoever asks.
    EXPECT_EQ(start(kOther), kReady);
    // The reply alone would not show which library is open. The flag proves that the other
    // account's start did not switch the running session to its own folder.
    EXPECT_EQ(legacy_active(), R"({"ok":true})");
    ASSERT_EQ(page_text("stop_runtime"), kNull);

    // With the session stopped, this start really builds a new one. The owner file names a
    // different account by now, so the library goes into that account's own folder.
    ASSERT_EQ(start(kOther), kStarted);
    EXPECT_EQ(legacy_active(), R"({"ok":false})");
    EXPECT_TRUE(fs::exists(data_ / "accounts" / kOther / "study.sqlite3"));
    EXPECT_EQ(read(data_ / "legacy-library-owner"), kOwner);
    ASSERT_EQ(page_text("stop_runtime"), kNull);

    ASSERT_EQ(start(kOwner), kStarted);
    EXPECT_EQ(legacy_active(), R"({"ok":true})");
    // The owner comes back to the library it claimed, and no second, empty one is created for it
    // under accounts.
    EXPECT_FALSE(fs::exists(data_ / "accounts" / kOwner));
}

// The counterpart of the claim above: the data folder holds no study.sqlite3 beforehand, so even
// the first account finds nothing to claim and no owner is recorded.
TEST_F(RuntimeCommands, WithoutALegacyLibraryEveryAccountGetsItsOwnFolder) {
    ASSERT_EQ(start(kOwner), kStarted);
    EXPECT_EQ(legacy_active(), R"({"ok":false})");
    EXPECT_TRUE(fs::exists(data_ / "accounts" / kOwner / "study.sqlite3"));
    EXPECT_FALSE(fs::exists(data_ / "legacy-library-owner"));
    EXPECT_FALSE(fs::exists(data_ / "study.sqlite3"));
}

TEST_F(RuntimeCommands, MalformedAccountIdentifiersAreRefusedBeforeAnythingIsWritten) {
    // A library that could be claimed has to exist here. Without one no owner file would be
    // written even for a valid identifier, and its absence below would prove nothing.
    std::ofstream(data_ / "study.sqlite3") << "";
    // Among these are braces around a valid identifier, the 32 digits without hyphens, a first
    // hyphen one place late (9-3-4-4-12, still 36 characters long) and a last digit G, which is
    // not hexadecimal.
    for (const char* bad : {"{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}", "0A1B2C3D4E5F6789ABCDEF0123456789",
                            "0A1B2C3D4-E5F-6789-ABCD-EF0123456789", "0A1B2C3D-4E5F-6789-ABCD-EF012345678G", ""}) {
        EXPECT_EQ(start(bad), R"({"err":"Invalid account identifier."})") << bad;
    }
    EXPECT_FALSE(fs::exists(data_ / "legacy-library-owner"));
    // The refused starts left no session behind either.
    EXPECT_EQ(legacy_active(), R"({"err":"Start the runtime first."})");
}

TEST_F(RuntimeCommands, TheLandedCommandsReachTheRunningSession) {
    EXPECT_EQ(page_text("pause"), R"({"err":"Start the runtime first."})");
    // There is no session yet, but the reply is about the token: a blank one, here spaces around a
    // tab, is refused before the session is looked for.
    EXPECT_EQ(page_text("refresh_tutor_token", {{"accessToken", " \t "}}),
              R"({"err":"Please sign in again to connect the tutor."})");
    // Without a session a tick is an empty list of events and not an error, unlike pause above.
    EXPECT_EQ(page_text("runtime_tick"), R"({"ok":[]})");

    ASSERT_EQ(page_text("start_runtime"), kStarted);
    EXPECT_EQ(page_text("pause"), kNull);
    EXPECT_EQ(page_text("resume"), kNull);
    EXPECT_EQ(page_text("refresh_tutor_token", {{"accessToken", " token "}}), kNull);
}

TEST_F(RuntimeCommands, TheSessionsCommandsReachTheRuntime) {
    ASSERT_EQ(page_text("start_runtime"), kStarted);
    // The refused values come before the accepted ones, so each pair shows that a refusal leaves
    // the session able to take the next command.
    EXPECT_EQ(page_text("set_voice", {{"voice", "zz_nobody"}}), R"({"err":"Unknown voice"})");
    EXPECT_EQ(page_text("set_voice", {{"voice", "bf_isabella"}}), kNull);
    EXPECT_EQ(page_text("set_speed", {{"speed", 2.0}}), R"({"err":"Speed must be between 0.9 and 1.5"})");
    EXPECT_EQ(page_text("set_speed", {{"speed", 1.1}}), kNull);
    EXPECT_EQ(page_text("set_volume", {{"volume", 0.5}}), kNull);
    // Blank text is accepted with a null reply instead of being refused as the blank token is.
    EXPECT_EQ(page_text("say_text", {{"text", "  "}}), kNull);
    EXPECT_EQ(page_text("quiz_speech", {{"speechId", 4}, {"text", "What is a root?"}}), kNull);
    EXPECT_EQ(page_text("stop_quiz_speech"), kNull);
    EXPECT_EQ(page_text("choose_chapter_exercise", {{"accept", true}}), kNull);
    // The new library has no book 1, yet the reply names the language, so the language is judged
    // before a missing book is reported.
    EXPECT_EQ(page_text("set_book_language", {{"bookId", 1}, {"language", "de"}}),
              R"({"err":"Unsupported narration language"})");
    // The library itself answers for a book that is not there.
    EXPECT_EQ(page_text("delete_book", {{"bookId", 41}}),
              R"({"err":"Could not delete this study: study was not found in the library"})");
}

// One planted leftover of each kind a killed or failed job leaves: a copy
// being written, a copy without its book, a failed backup's journal, a page
// image folder in the temporary folder and a sentence's audio being written.
TEST_F(RuntimeCommands, TheNextStartRemovesWhatKilledAndFailedJobsLeft) {
    // The process id in a file name separates a leftover from a file in use: planted names carry
    // this one, while the temporary file that must survive carries the id of the running test.
    const pid_t ended = test_support::ended_process();
    const std::string hash(64, 'a');
    fs::create_directories(data_ / "downloaded_sources");
    fs::create_directories(data_ / "database-backups");
    // A temporary folder inside the test's own home keeps the cleanup away from the machine's real
    // one. TMPDIR points here during the start.
    const fs::path temp = home_.path() / "tmp";
    const fs::path images = temp / "quorindel-ocr-Zx81Qp";
    fs::create_directories(images);
    const fs::path voice_folder = data_ / "audio" / "3" / "brief_page_v3" / "af_heart";
    fs::create_directories(voice_folder);
    // The .pdf carries no process id. It counts as a leftover because the new library has no book
    // that uses it.
    const std::vector<fs::path> planted = {
        data_ / "downloaded_sources" / fmt::format(".{}.{}.1765000000000000000.tmp", hash, ended),
        data_ / "downloaded_sources" / (hash + ".pdf"),
        data_ / "database-backups" / fmt::format("snapshot-{}-1765000000000000000.tmp-journal", ended),
        images / fmt::format("quorindel-ocr-{}-0.png", ended),
        voice_folder / fmt::format("page-2-sentence-10.wav.{}-4.tmp", ended),
    };
    for (const fs::path& file : planted) std::ofstream(file) << "left behind";
    // A sentence's finished audio, and one this very process is writing.
    const std::vector<fs::path> kept = {
        voice_folder / "page-2-sentence-9.wav",
        voice_folder / fmt::format("page-2-sentence-11.wav.{}-5.tmp", ::getpid()),
    };
    for (const fs::path& file : kept) std::ofstream(file) << "in use";

    const char* old = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer that getenv returned. After
    // that, old only tells whether the variable was set at all.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", temp.c_str(), 1);
    // The reply is checked only after TMPDIR is restored: a failing ASSERT leaves the test at
    // once, and later tests in this process would inherit the changed variable.
    const std::string started = page_text("start_runtime");
    if (old) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
    ASSERT_EQ(started, kStarted);

    for (const fs::path& file : planted) EXPECT_FALSE(fs::exists(file)) << file;
    for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
    // The image folder itself has to go, not just the picture in it.
    EXPECT_FALSE(fs::exists(images));
    // The start also writes a fresh backup into the folder it has just swept.
    EXPECT_TRUE(fs::is_regular_file(data_ / "database-backups" / "latest.sqlite3"));
}

// The tests run as root, whom permissions do not stop: the library file is
// made immutable instead, as a read-only disk or folder leaves it.
TEST_F(RuntimeCommands, AReadOnlyLibrarySaysWhatToDo) {
    ASSERT_EQ(page_text("start_runtime"), kStarted);
    ASSERT_EQ(page_text("stop_runtime"), kNull);
    const fs::path library = data_ / "study.sqlite3";
    // With SQLite's companion files gone, the next start finds the library file alone. Removing
    // one that does not exist is no error.
    for (const char* companion : {"-wal", "-shm"}) fs::remove(data_ / ("study.sqlite3" + std::string(companion)));
    ASSERT_EQ(std::system(fmt::format("chattr +i '{}'", library.string()).c_str()), 0);
    const std::string started = page_text("start_runtime");
    // The flag is cleared before the reply is examined, because not even root can delete an
    // immutable file and the test's folder could not be cleaned up. EXPECT instead of ASSERT lets
    // the checks below still run.
    EXPECT_EQ(std::system(fmt::format("chattr -i '{}'", library.string()).c_str()), 0);
    EXPECT_TRUE(started.starts_with(R"({"err":"Could not start audio/models: )")) << started;
    EXPECT_NE(started.find(fmt::format("Your library in {} cannot be written, so nothing could be saved; make that "
                                       "folder writable for your account (and free some disk space), then start "
                                       "Quorindel again.",
                                       data_.string())),
              std::string::npos)
        << started;
}

TEST_F(RuntimeCommands, DeletingTheLocalProfileRemovesTheLibraryFiguresAndAudioOnly) {
    ASSERT_EQ(page_text("start_runtime"), kStarted);
    // Written by hand, since a start without an account records no owner.
    std::ofstream(data_ / "legacy-library-owner") << kOwner;
    for (const char* folder : {"figures/7", "audio/brief", "database-backups"}) fs::create_directories(data_ / folder);
    std::ofstream(data_ / "figures" / "7" / "f.png") << "png";
    std::ofstream(data_ / "audio" / "brief" / "a.wav") << "wav";
    std::ofstream(data_ / "cloud-restore-required") << "";
    std::ofstream(data_ / "device-id.txt") << "device-1234";
    fs::create_directories(data_ / "accounts" / kOther);
    std::ofstream(data_ / "accounts" / kOther / "study.sqlite3") << "other";

    // The session is still running at this point. The command has to end it as well, which the
    // next line confirms.
    EXPECT_EQ(page_text("delete_local_profile"), kNull);
    EXPECT_EQ(legacy_active(), R"({"err":"Start the runtime first."})");
    // The -wal and -shm files belong to the database: a write-ahead log left behind could still
    // hold the deleted library's data.
    for (const char* gone : {"study.sqlite3", "study.sqlite3-wal", "study.sqlite3-shm", "figures", "audio"})
        EXPECT_FALSE(fs::exists(data_ / gone)) << gone;
    for (const char* kept : {"legacy-library-owner", "database-backups", "cloud-restore-required", "device-id.txt",
                             "models/silero_vad.onnx"})
        EXPECT_TRUE(fs::exists(data_ / kept)) << kept;
    // The contents are compared, so another account's library must be untouched and not merely
    // present.
    EXPECT_EQ(read(data_ / "accounts" / kOther / "study.sqlite3"), "other");
    // Nothing left to delete is no error.
    EXPECT_EQ(page_text("delete_local_profile"), kNull);
}

}  // namespace runtime_commands_test
