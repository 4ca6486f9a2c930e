// The cloud sync commands through the dispatcher, over a real library file in
// a test study session: snapshots and digests (checked against sha256sum),
// merges and page restores, resume points, and narration audio written by
// the voice's own cache writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "commands/command_call.h"
#include "commands/common/dispatcher.h"
#include "common/child_process.h"
#include "common/outline_section.h"
#include "common/sha256.h"
#include "library_session.h"
#include "temp_folder.h"
#include "tts/wav.h"

namespace cloud_commands_test {

namespace fs = std::filesystem;
using commands::Json;
using namespace std::chrono_literals;

constexpr std::size_t kAudioLimit = 33'554'432;
constexpr std::uint32_t kSampleRate = 24000;
const std::string kStartFirst = "Start the runtime first.";

// The lower-case hex digest as sha256sum prints it.
std::string sha256sum(const fs::path& file) {
    auto child = common::spawn_child({"/usr/bin/sha256sum", {file.string()}});
    if (!child) return "spawn failed: " + child.error().display();
    auto run = child->finish_within(20s);
    if (!run || !run->status.success()) return "sha256sum failed";
    return run->out.bytes.substr(0, 64);
}

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

ino_t inode_of(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A cached sentence's audio as narration writes it.
void write_wav(const fs::path& file, std::size_t samples, float level = 0.25f) {
    fs::create_directories(file.parent_path());
    std::vector<float> signal(samples, level);
    ASSERT_TRUE(tts::write_audio_cache_wav(file, kSampleRate, signal));
}

Json byte_array(std::string_view bytes) {
    Json array = Json::array();
    for (unsigned char byte : bytes) array.push_back(byte);
    return array;
}

class CloudCommands : public ::testing::Test {
protected:
    TempFolder dir;
    fs::path database = dir.path() / "study.sqlite3";
    AppState app_state;
    ModelsState models;
    commands::Env env{nullptr, &app_state, &models};
    LibrarySession* session = nullptr;
    int imports = 0;

    LibrarySession& start() {
        auto owned = std::make_unique<LibrarySession>(database);
        session = owned.get();
        app_state.runtime.lock().session() = std::move(owned);
        return *session;
    }
    store::Store& store() { return session->store(); }

    // The source file is kept where downloads keep it, named by its digest.
    std::int64_t import(const std::string& title, const std::vector<std::string>& pages,
                        const std::vector<common::OutlineSection>& sections = {}) {
        std::string bytes = "source " + std::to_string(++imports) + " of " + title;
        fs::path copy = dir.path() / "downloaded_sources" / (common::sha256_hex(bytes) + ".pdf");
        fs::create_directories(copy.parent_path());
        std::ofstream(copy, std::ios::binary) << bytes;
        auto id = store().import_book(title, copy.string(), "pdf", pages, sections);
        EXPECT_TRUE(id) << id.error().display();
        return id.value_or(0);
    }
    std::int64_t page_id(std::int64_t book, std::int64_t ordinal) {
        return store().pages_in_range(book, ordinal, ordinal).value().at(0).id;
    }

    // The reply's value text, or "error: {message}", read from the text the page receives.
    std::string reply_text(std::string name, Json args) {
        return test_support::page_reply_text(env, std::move(name), std::move(args),
                                             test_support::kCloudTransferLimit);
    }
    Json call(std::string name, Json args) {
        return test_support::page_reply_json(reply_text(std::move(name), std::move(args)));
    }
    std::string error_of(std::string name, Json args) {
        return test_support::page_reply_error(reply_text(std::move(name), std::move(args)));
    }

    // A snapshot of `pages` as the cloud would hold it, under `fingerprint`.
    static Json snapshot(const std::string& fingerprint, const Json& pages, const std::string& format = "pdf") {
        return Json{{"source_sha256", fingerprint}, {"title", "Restored"}, {"category", "History"},
                    {"format", format},            {"mode", nullptr},     {"output_language", nullptr},
                    {"source_language", nullptr},  {"overview", nullptr}, {"overview_cached", false},
                    {"pages", pages},              {"sections", Json::array()},
                    {"scripts", Json::array()},    {"position", nullptr}, {"narrated_pages", Json::array()},
                    {"history", Json::array()}};
    }
};

TEST_F(CloudCommands, WithoutASession) {
    const std::string fingerprint(64, 'a');
    const Json entry = {1, "brief_page_v3", 0, "af_heart", fingerprint, fingerprint};
    const Json script = {{"page_ordinal", 1}, {"mode", "casual"}, {"text", "t"}, {"sentences", {"t"}},
                         {"updated_at", "2024-01-01 00:00:00"}, {"teaching_revision", 10}};
    const Json restorable = snapshot(fingerprint, {{{"ordinal", 1}, {"text", "p"}}});
    struct Case {
        const char* command;
        Json args;
    };
    const Case cases[] = {
        {"cloud_book_snapshot", {{"bookId", 1}}},
        {"cloud_book_digest", {{"bookId", 1}}},
        {"cloud_merge_book", {{"bookId", 1}, {"snapshot", restorable}}},
        {"cloud_restore_pages_only", {{"snapshot", restorable}}},
        {"cloud_resume_checkpoint", {{"bookId", 1}}},
        {"cloud_resume_script", {{"bookId", 1}}},
        {"cloud_apply_resume_script", {{"bookId", 1}, {"script", script}}},
        {"cloud_audio_list", {{"bookId", 1}}},
        {"cloud_audio_read", {{"bookId", 1}, {"entry", entry}}},
        {"cloud_audio_restore", {{"bookId", 1}, {"entry", entry}, {"bytes", Json::array()}}},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.command, c.args), kStartFirst) << c.command;
    // Records are read by their readers before the session is looked at.
    EXPECT_EQ(error_of("cloud_audio_read", {{"bookId", 1}, {"entry", {1, "m"}}}),
              "invalid args `entry` for command `cloud_audio_read`: invalid length 2, expected struct "
              "CloudAudioEntry with 6 elements");
    EXPECT_FALSE(fs::exists(database));
}

TEST_F(CloudCommands, TheDigestIsTheHashOfTheSnapshotReply) {
    start();
    std::int64_t book = import("Algebra", {"one", "two", "three"},
                               {{"chapter", "Numbers", 1, 3}, {"lesson", "Sums", 1, 1}, {"Lesson", "Case", 2, 2},
                                {"lessons", "Plural", 3, 3}});
    const std::string snapshot_text = reply_text("cloud_book_snapshot", {{"bookId", book}});
    ASSERT_TRUE(snapshot_text.starts_with("{\"source_sha256\":")) << snapshot_text;
    fs::path saved = dir.write("snapshot.json", snapshot_text);

    Json digest = call("cloud_book_digest", {{"bookId", book}});
    ASSERT_TRUE(digest.is_object()) << digest;
    EXPECT_EQ(digest["digest"], sha256sum(saved));
    EXPECT_EQ(digest["source_sha256"], store().book_fingerprint(book).value().value());
    EXPECT_EQ(digest["title"], "Algebra");
    EXPECT_EQ(digest["format"], "pdf");
    EXPECT_TRUE(digest["mode"].is_null());
    EXPECT_EQ(digest["page_count"], 3);
    EXPECT_EQ(digest["section_count"], 4);
    EXPECT_EQ(digest["lesson_count"], 1);
    EXPECT_EQ(digest["source_available"], true);
    EXPECT_EQ(reply_text("cloud_book_digest", {{"bookId", book}}).find("\"source_sha256\""), 1u);

    // An unchanged library keeps the digest; a saved position changes it.
    EXPECT_EQ(call("cloud_book_digest", {{"bookId", book}}), digest);
    ASSERT_TRUE(store().save_position(book, 2, 1));
    Json moved = call("cloud_book_digest", {{"bookId", book}});
    EXPECT_NE(moved["digest"], digest["digest"]);
    const std::string moved_text = reply_text("cloud_book_snapshot", {{"bookId", book}});
    EXPECT_EQ(moved["digest"], sha256sum(dir.write("moved.json", moved_text)));

    // A lost source file is reported, not an error.
    fs::remove(store().book(book).value()->source_path);
    Json lost = call("cloud_book_digest", {{"bookId", book}});
    EXPECT_EQ(lost["source_available"], false);
    EXPECT_EQ(lost["digest"], moved["digest"]);
    EXPECT_TRUE(call("cloud_book_snapshot", {{"bookId", book}}).is_object());

    for (const char* command : {"cloud_book_snapshot", "cloud_book_digest"})
        EXPECT_EQ(error_of(command, {{"bookId", book + 100}}), "book is missing or has no source fingerprint")
            << command;
}

TEST_F(CloudCommands, ARestoreCompletesThePagesAndReservesTheSource) {
    start();
    // The cloud copy names the book in upper-case digits; the book is kept in lower case.
    const std::string source = "the source bytes";
    const std::string fingerprint = common::sha256_hex(source);
    std::string upper = fingerprint;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    Json id = call("cloud_restore_pages_only", {{"snapshot", snapshot(upper, {{{"ordinal", 3}, {"text", "third"}}})}});
    ASSERT_TRUE(id.is_number_integer()) << id;
    std::int64_t book = id.get<std::int64_t>();
    auto pages = store().pages(book).value();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].text, "");
    EXPECT_EQ(pages[1].text, "");
    EXPECT_EQ(pages[2].text, "third");
    EXPECT_EQ(store().book_fingerprint(book).value(), fingerprint);
    const fs::path reserved = dir.path() / "downloaded_sources" / (fingerprint + ".pdf");
    EXPECT_EQ(store().book(book).value()->source_path, reserved.string());
    EXPECT_TRUE(fs::is_directory(reserved.parent_path()));
    EXPECT_FALSE(fs::exists(reserved));

    // The downloaded source then belongs to that book.
    std::ofstream(reserved, std::ios::binary) << source;
    EXPECT_EQ(store().import_book("Restored", reserved.string(), "pdf", {"1", "2", "3"}, {}).value(), book);

    // Two pages, the cloud counting five; a repeated page keeps its later text.
    Json counted = call("cloud_restore_pages_only",
                        {{"snapshot", snapshot(std::string(64, 'b'), {{{"ordinal", 1}, {"text", "old"}},
                                                                      {{"ordinal", 2}, {"text", "two"}},
                                                                      {{"ordinal", 1}, {"text", "one"}},
                                                                      {{"ordinal", 0}, {"text", "cover"}}},
                                               "txt")},
                         {"expectedPageCount", 5}});
    ASSERT_TRUE(counted.is_number_integer()) << counted;
    auto five = store().pages(counted.get<std::int64_t>()).value();
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(five[0].text, "one");
    EXPECT_EQ(five[1].text, "two");
    EXPECT_EQ(five[4].text, "");
    const std::string counted_source = store().book(counted.get<std::int64_t>()).value()->source_path;
    EXPECT_TRUE(counted_source.ends_with(std::string(64, 'b') + ".txt")) << counted_source;

    // A count below the highest page is ignored.
    Json smaller = call("cloud_restore_pages_only",
                        {{"snapshot", snapshot(std::string(64, 'c'), {{{"ordinal", 4}, {"text", "four"}}})},
                         {"expectedPageCount", 2}});
    EXPECT_EQ(store().pages(smaller.get<std::int64_t>()).value().size(), 4u);

    // The format is the store's to refuse, once the folder exists.
    EXPECT_EQ(error_of("cloud_restore_pages_only",
                       {{"snapshot", snapshot(std::string(64, 'd'), {{{"ordinal", 1}, {"text", "x"}}}, "epub")}}),
              "unsupported source format");
}

TEST_F(CloudCommands, ARestoreIsValidatedBeforeTheSession) {
    const Json one_page = {{{"ordinal", 1}, {"text", "p"}}};
    struct Case {
        Json snapshot;
        Json expected;
        std::string error;
    };
    const Case cases[] = {
        {snapshot("not a fingerprint", Json::array()), nullptr, "No synced pages are available yet."},
        {snapshot(std::string(63, 'a'), one_page), nullptr, "Invalid cloud book fingerprint."},
        {snapshot(std::string(63, 'a') + "g", one_page), nullptr, "Invalid cloud book fingerprint."},
        {snapshot(std::string(64, 'A'), {{{"ordinal", 0}, {"text", "p"}}, {{"ordinal", -4}, {"text", "q"}}}), nullptr,
         "Invalid cloud page count."},
        {snapshot(std::string(64, 'a'), {{{"ordinal", -4}, {"text", "q"}}}), 0, "Invalid cloud page count."},
        {snapshot(std::string(64, 'a'), one_page), 100001, "Invalid cloud page count."},
        {snapshot(std::string(64, 'a'), {{{"ordinal", 100001}, {"text", "q"}}}), nullptr, "Invalid cloud page count."},
        {snapshot(std::string(64, 'a'), one_page), 100000, kStartFirst},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of("cloud_restore_pages_only", {{"snapshot", c.snapshot}, {"expectedPageCount", c.expected}}),
                  c.error)
            << c.snapshot << " " << c.expected;
    EXPECT_FALSE(fs::exists(dir.path() / "downloaded_sources"));
}

TEST_F(CloudCommands, AMergeNeedsTheSameBookAndItsSource) {
    start();
    std::int64_t algebra = import("Algebra", {"a1", "a2"});
    std::int64_t biology = import("Biology", {"b1", "b2"});
    ASSERT_TRUE(store().save_position(algebra, 2, 3));
    Json from_cloud = call("cloud_book_snapshot", {{"bookId", algebra}});
    ASSERT_TRUE(from_cloud.is_object()) << from_cloud;
    from_cloud["title"] = "Algebra, second edition";

    const std::string biology_before = reply_text("cloud_book_snapshot", {{"bookId", biology}});
    EXPECT_EQ(error_of("cloud_merge_book", {{"bookId", biology}, {"snapshot", from_cloud}}),
              "Downloaded study data belongs to a different book.");
    EXPECT_EQ(reply_text("cloud_book_snapshot", {{"bookId", biology}}), biology_before);
    EXPECT_EQ(error_of("cloud_merge_book", {{"bookId", 999}, {"snapshot", from_cloud}}), "Book not found.");

    EXPECT_EQ(call("cloud_merge_book", {{"bookId", algebra}, {"snapshot", from_cloud}}), algebra);
    EXPECT_EQ(store().book(algebra).value()->title, "Algebra, second edition");

    // A source edited on disk no longer vouches for the book.
    std::ofstream(store().book(algebra).value()->source_path, std::ios::app) << " edited";
    from_cloud["title"] = "Algebra, third edition";
    EXPECT_EQ(error_of("cloud_merge_book", {{"bookId", algebra}, {"snapshot", from_cloud}}),
              "downloaded source does not match the book");
    EXPECT_EQ(store().book(algebra).value()->title, "Algebra, second edition");
    fs::remove(store().book(algebra).value()->source_path);
    EXPECT_EQ(error_of("cloud_merge_book", {{"bookId", algebra}, {"snapshot", from_cloud}}),
              "reading downloaded source");
}

TEST_F(CloudCommands, TheResumePointTravelsWithItsScript) {
    start();
    std::int64_t book = import("Algebra", {"a1", "a2"});
    const std::string empty = R"({"page":null,"script":null,"sentence_index":null})";
    EXPECT_EQ(reply_text("cloud_resume_checkpoint", {{"bookId", book}}), empty);
    EXPECT_EQ(reply_text("cloud_resume_checkpoint", {{"bookId", book + 100}}), empty);
    EXPECT_EQ(reply_text("cloud_resume_script", {{"bookId", book}}), "null");

    // A position on a page without a script.
    ASSERT_TRUE(store().save_position(book, 2, 1));
    EXPECT_EQ(reply_text("cloud_resume_checkpoint", {{"bookId", book}}),
              R"({"page":2,"script":null,"sentence_index":1})");

    ASSERT_TRUE(store().save_script(page_id(book, 2), "brief_page_v3", "First. Second.", {"First.", "Second."}));
    std::string checkpoint = reply_text("cloud_resume_checkpoint", {{"bookId", book}});
    // Members in name order, the script's too.
    EXPECT_TRUE(checkpoint.starts_with(R"({"page":2,"script":{"language_preference":"auto","mode":"brief_page_v3",)"
                                       R"("page_ordinal":2,"sentences":["First.","Second."],"source_end":null,)"
                                       R"("teaching_revision":10,"text":"First. Second.","updated_at":")"))
        << checkpoint;
    EXPECT_TRUE(checkpoint.ends_with(R"("},"sentence_index":1})")) << checkpoint;
    // On its own the script keeps its declared order.
    std::string script_text = reply_text("cloud_resume_script", {{"bookId", book}});
    EXPECT_TRUE(script_text.starts_with(R"({"language_preference":"auto","teaching_revision":10,"source_end":null,)"
                                        R"("page_ordinal":2,"mode":"brief_page_v3",)"))
        << script_text;
    EXPECT_EQ(Json::parse(script_text), Json::parse(checkpoint)["script"]);

    // Applied on another device's copy of the book.
    std::int64_t other = import("Algebra copy", {"a1", "a2"});
    Json script = Json::parse(script_text);
    script["sentences"] = {"Elsewhere."};
    script["text"] = "Elsewhere.";
    EXPECT_EQ(call("cloud_apply_resume_script", {{"bookId", other}, {"script", script}}), nullptr);
    EXPECT_EQ(store().sentences(page_id(other, 2), "brief_page_v3").value(), std::vector<std::string>{"Elsewhere."});

    Json outdated = script;
    outdated["teaching_revision"] = 9;
    outdated["text"] = outdated["sentences"][0] = "Outdated.";
    EXPECT_EQ(error_of("cloud_apply_resume_script", {{"bookId", other}, {"script", outdated}}),
              "This explanation needs refreshing for the current teaching mode.");
    Json silent = script;
    silent["sentences"] = Json::array();
    EXPECT_EQ(error_of("cloud_apply_resume_script", {{"bookId", other}, {"script", silent}}), "Invalid resume script");
    Json missing_page = script;
    missing_page["page_ordinal"] = 7;
    EXPECT_EQ(error_of("cloud_apply_resume_script", {{"bookId", other}, {"script", missing_page}}),
              "Query returned no rows");
    EXPECT_EQ(store().sentences(page_id(other, 2), "brief_page_v3").value(), std::vector<std::string>{"Elsewhere."});

    session->poisoned = true;
    EXPECT_EQ(error_of("cloud_resume_checkpoint", {{"bookId", book}}), "Library lock failed");
    EXPECT_EQ(error_of("cloud_apply_resume_script", {{"bookId", other}, {"script", script}}), "Library lock failed");
    // The script is read on a connection of its own.
    EXPECT_EQ(Json::parse(reply_text("cloud_resume_script", {{"bookId", book}})), Json::parse(script_text));
    session->poisoned = false;
}

class CloudAudio : public CloudCommands {
protected:
    std::int64_t book = 0;
    const std::vector<std::string> sentences{"First sentence.", "Second sentence.", "Third sentence."};

    void SetUp() override {
        start();
        book = import("Algebra", {"a1", "a2"});
        ASSERT_TRUE(store().save_script(page_id(book, 1), "brief_page_v3", "All three.", sentences));
    }
    // Narration's cache file of one sentence, recorded in the index.
    fs::path cache(std::int64_t index, std::size_t samples, const std::string& voice = "af_heart") {
        fs::path file = dir.path() / "audio" / std::to_string(book) / "brief_page_v3" / voice /
                        ("page-1-sentence-" + std::to_string(index) + ".wav");
        write_wav(file, samples, 0.1f * static_cast<float>(index + 1));
        EXPECT_TRUE(store().save_audio_path(page_id(book, 1), "brief_page_v3", index, voice, file.string()));
        return file;
    }
    Json entry(std::int64_t index, const std::string& audio_hash, const std::string& voice = "af_heart") {
        return {{"page", 1},
                {"mode", "brief_page_v3"},
                {"sentence_index", index},
                {"voice", voice},
                {"sentence_hash", common::sha256_hex(sentences.at(static_cast<std::size_t>(index)))},
                {"audio_hash", audio_hash}};
    }
};

TEST_F(CloudAudio, TheListHashesEveryCachedFileUpToTheLimit) {
    EXPECT_EQ(call("cloud_audio_list", {{"bookId", book}}), Json::array());
    fs::path small = cache(0, 2400);
    // The largest file the cache writer can make within the limit, and one byte more.
    fs::path largest = cache(1, (kAudioLimit - 68) / 4);
    ASSERT_EQ(fs::file_size(largest), kAudioLimit);
    fs::path oversized = cache(2, (kAudioLimit - 68) / 4);
    std::ofstream(oversized, std::ios::binary | std::ios::app) << '\0';

    const std::string text = reply_text("cloud_audio_list", {{"bookId", book}});
    Json list = Json::parse(text);
    ASSERT_EQ(list.size(), 2u) << text;
    EXPECT_EQ(list[0], entry(0, sha256sum(small)));
    EXPECT_EQ(list[1], entry(1, sha256sum(largest)));
    EXPECT_TRUE(text.starts_with(R"([{"page":1,"mode":"brief_page_v3","sentence_index":0,"voice":"af_heart",)"));

    fs::remove(small);
    list = call("cloud_audio_list", {{"bookId", book}});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["sentence_index"], 1);
}

TEST_F(CloudAudio, AReadHandsOverOnlyWhatTheEntryDescribes) {
    fs::path file = cache(0, 1200);
    Json listed = call("cloud_audio_list", {{"bookId", book}});
    ASSERT_EQ(listed.size(), 1u);
    Json bytes = call("cloud_audio_read", {{"bookId", book}, {"entry", listed[0]}});
    EXPECT_EQ(bytes, byte_array(read_bytes(file)));

    Json other_voice = listed[0];
    other_voice["voice"] = "bf_isabella";
    EXPECT_EQ(error_of("cloud_audio_read", {{"bookId", book}, {"entry", other_voice}}), "Cached sentence changed.");

    write_wav(file, 1200, 0.9f);
    EXPECT_EQ(error_of("cloud_audio_read", {{"bookId", book}, {"entry", listed[0]}}), "Cached audio changed.");
    fs::remove(file);
    EXPECT_EQ(error_of("cloud_audio_read", {{"bookId", book}, {"entry", listed[0]}}), "Cached audio is unavailable.");

    // A sentence rewritten since the listing.
    cache(0, 1200);
    std::vector<std::string> rewritten = sentences;
    rewritten[0] = "A new first sentence.";
    ASSERT_TRUE(store().save_script(page_id(book, 1), "brief_page_v3", "All three.", rewritten));
    EXPECT_EQ(error_of("cloud_audio_read", {{"bookId", book}, {"entry", listed[0]}}), "Cached sentence changed.");
}

TEST_F(CloudAudio, ARestoreRefusesBadAudioAndMetadata) {
    const std::string riff("RIFF\x04\0\0\0WAVE", 12);
    std::string wav = read_bytes(cache(0, 100));
    const std::string hash = common::sha256_hex(wav);
    std::string upper = hash;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string bytes;
        Json entry;
        std::string answer;
    };
    Json long_voice = entry(1, hash, std::string(257, 'v'));
    Json negative = entry(1, hash);
    negative["sentence_index"] = -1;
    Json long_mode = entry(1, hash);
    long_mode["mode"] = std::string(129, 'm');
    const Case cases[] = {
        {riff.substr(0, 11), entry(1, common::sha256_hex(riff.substr(0, 11))), "Invalid synced audio."},
        {"RIFX" + riff.substr(4), entry(1, common::sha256_hex("RIFX" + riff.substr(4))), "Invalid synced audio."},
        {riff, entry(1, common::sha256_hex("other")), "Invalid synced audio."},
        {wav, entry(1, upper), "Invalid synced audio."},
        {wav, negative, "Invalid audio metadata."},
        {wav, long_voice, "Invalid audio metadata."},
        {wav, long_mode, "Invalid audio metadata."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            error_of("cloud_audio_restore", {{"bookId", book}, {"entry", c.entry}, {"bytes", byte_array(c.bytes)}}),
            c.answer)
            << c.entry;

    // Entries that no longer match the library: no page, no such sentence, another text.
    Json no_page = entry(1, hash);
    no_page["page"] = 9;
    Json beyond = entry(1, hash);
    beyond["sentence_index"] = 3;
    Json changed = entry(1, hash);
    changed["sentence_hash"] = common::sha256_hex("Something else.");
    for (const Json& stale : {no_page, beyond, changed})
        EXPECT_EQ(call("cloud_audio_restore", {{"bookId", book}, {"entry", stale}, {"bytes", byte_array(wav)}}), false)
            << stale;
    EXPECT_FALSE(fs::exists(dir.path() / "audio" / std::to_string(book) / "cloud"));
}

TEST_F(CloudAudio, ARestoreWritesOnceAndAfterItsFileWasLost) {
    const std::string wav = read_bytes(cache(2, 4800));
    const std::string hash = common::sha256_hex(wav);
    const fs::path restored = dir.path() / "audio" / std::to_string(book) / "cloud" / (hash + ".wav");
    auto restore = [&](std::int64_t index, const std::string& voice) {
        return call("cloud_audio_restore",
                    {{"bookId", book}, {"entry", entry(index, hash, voice)}, {"bytes", byte_array(wav)}});
    };
    auto recorded = [&](std::int64_t index, const std::string& voice) {
        return store().audio_path(page_id(book, 1), "brief_page_v3", index, voice).value();
    };

    EXPECT_EQ(restore(0, "bf_isabella"), true);
    EXPECT_EQ(read_bytes(restored), wav);
    EXPECT_EQ(recorded(0, "bf_isabella"), restored.string());
    const ino_t first = inode_of(restored);
    EXPECT_EQ(restore(0, "bf_isabella"), true);
    EXPECT_EQ(inode_of(restored), first);

    // Another sentence with the same audio shares the file; narration still
    // playing it keeps reading the whole old file.
    int playing = ::open(restored.c_str(), O_RDONLY);
    ASSERT_GE(playing, 0);
    EXPECT_EQ(restore(1, "bf_isabella"), true);
    EXPECT_EQ(recorded(1, "bf_isabella"), restored.string());
    EXPECT_NE(inode_of(restored), first);
    std::string heard(wav.size() + 1, '\0');
    EXPECT_EQ(::pread(playing, heard.data(), heard.size(), 0), static_cast<ssize_t>(wav.size()));
    ::close(playing);
    for (const auto& item : fs::directory_iterator(restored.parent_path()))
        EXPECT_EQ(item.path().extension(), ".wav") << item.path();

    // A lost file is written again and the row points to it.
    fs::remove(restored);
    EXPECT_EQ(restore(0, "bf_isabella"), true);
    EXPECT_EQ(sha256sum(restored), hash);
    EXPECT_EQ(recorded(0, "bf_isabella"), restored.string());

    // The sentence's own narration file stands: nothing is written for it.
    const fs::path own = recorded(2, "af_heart").value();
    EXPECT_EQ(restore(2, "af_heart"), true);
    EXPECT_EQ(recorded(2, "af_heart"), own.string());

    Json listed = call("cloud_audio_list", {{"bookId", book}});
    ASSERT_EQ(listed.size(), 3u);
    for (const auto& item : listed) EXPECT_EQ(item["audio_hash"], hash) << item;
}

}  // namespace cloud_commands_test
