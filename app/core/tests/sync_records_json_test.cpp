// The cloud snapshot records' JSON: the exact bytes of the writers, the
// reading rules of both forms with their failure texts, and the record
// arguments inside the command frame.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "commands/command_call.h"
#include "commands/common/dispatcher.h"
#include "commands/common/reply.h"
#include "commands/cloud/sync_records_json.h"

namespace sync_records_json_test {

using namespace commands;
using namespace std::chrono_literals;
using nlohmann::json;

// A book without any of the members it may leave out.
constexpr const char* kBareBook =
    R"({"source_sha256":"ab","title":"Cells","category":"Science","format":"pdf",)"
    R"("pages":[{"ordinal":1,"text":"One."}],"sections":[],"scripts":[]})";

std::string written(const store::SyncBook& book) {
    std::string out;
    serialize_sync_book(out, book);
    return out;
}

std::string error_of(const common::Result<store::SyncBook>& read) {
    return read ? "(read)" : read.error().display();
}

store::SyncBook full_book() {
    store::SyncBook book;
    book.source_sha256 = "5f2c";
    book.title = "Line\nbreak \"quoted\" caf\u00e9 a/b \x01";
    book.category = "Science";
    book.format = "txt";
    book.mode = "exam";
    book.output_language = "auto";
    book.source_language = std::nullopt;
    book.overview = "Overview.";
    book.overview_cached = true;
    book.pages = {{1, "First page."}, {2, ""}};
    book.sections = {{"lesson", "Lesson 1", 1, 2}};
    book.scripts = {{"hi", 4, 2, 1, "exam@hi", "Script.", {"One.", "Two."}, "2024-05-01 09:30:00"},
                    {std::nullopt, 0, std::nullopt, 2, "plain", "", {}, "1970-01-01 00:00:00"}};
    book.position = store::SyncPosition{2, -1, "2024-05-02 10:00:00"};
    book.narrated_pages = {1, 2};
    book.history = {{"f00d", "Science", 1, 2, "Recap", "2024-05-01T09:30:00Z"}};
    return book;
}

TEST(SyncRecordsJson, WritersGiveExactBytes) {
    EXPECT_EQ(written(full_book()),
              R"({"source_sha256":"5f2c","title":"Line\nbreak \"quoted\" café a/b \u0001","category":"Science",)"
              R"("format":"txt","mode":"exam","output_language":"auto","source_language":null,"overview":"Overview.",)"
              R"("overview_cached":true,"pages":[{"ordinal":1,"text":"First page."},{"ordinal":2,"text":""}],)"
              R"("sections":[{"kind":"lesson","title":"Lesson 1","start_page":1,"end_page":2}],)"
              R"("scripts":[{"language_preference":"hi","teaching_revision":4,"source_end":2,"page_ordinal":1,)"
              R"("mode":"exam@hi","text":"Script.","sentences":["One.","Two."],"updated_at":"2024-05-01 09:30:00"},)"
              R"({"language_preference":null,"teaching_revision":0,"source_end":null,"page_ordinal":2,"mode":"plain",)"
              R"("text":"","sentences":[],"updated_at":"1970-01-01 00:00:00"}],)"
              R"("position":{"page":2,"sentence_index":-1,"updated_at":"2024-05-02 10:00:00"},)"
              R"("narrated_pages":[1,2],"history":[{"id":"f00d","category":"Science","start_page":1,"end_page":2,)"
              R"("summary":"Recap","completed_at":"2024-05-01T09:30:00Z"}]})");
    EXPECT_EQ(written(full_book()), written(full_book()));
    EXPECT_EQ(sync_book_to_json(full_book()).text(), written(full_book()));

    std::string entry;
    serialize_cloud_audio_entry(entry, {3, "exam", 0, "af_heart", "aa", "bb"});
    EXPECT_EQ(entry, R"({"page":3,"mode":"exam","sentence_index":0,"voice":"af_heart","sentence_hash":"aa",)"
                     R"("audio_hash":"bb"})");
    EXPECT_EQ(list_reply(std::vector<store::CloudAudioEntry>{{3, "exam", 0, "af_heart", "aa", "bb"}}).text(),
              "[" + entry + "]");

    // Embedded in a larger reply, the script's members are sorted by name.
    EXPECT_EQ(sync_script_to_value(full_book().scripts[1]).dump(),
              R"({"language_preference":null,"mode":"plain","page_ordinal":2,"sentences":[],"source_end":null,)"
              R"("teaching_revision":0,"text":"","updated_at":"1970-01-01 00:00:00"})");
}

TEST(SyncRecordsJson, ReadingKeepsEveryMemberOfBothForms) {
    const auto book = full_book();
    auto from_object = sync_book_from_json(json::parse(written(book)));
    ASSERT_TRUE(from_object) << from_object.error().display();
    EXPECT_EQ(*from_object, book);

    // The same book as arrays, nested records too.
    auto as_array = [](const json& object, std::initializer_list<const char*> names) {
        json out = json::array();
        for (auto* name : names) out.push_back(object.at(name));
        return out;
    };
    json object = json::parse(written(book));
    json scripts = json::array();
    for (const auto& s : object["scripts"])
        scripts.push_back(as_array(s, {"language_preference", "teaching_revision", "source_end", "page_ordinal",
                                       "mode", "text", "sentences", "updated_at"}));
    object["scripts"] = scripts;
    object["pages"][0] = as_array(object["pages"][0], {"ordinal", "text"});
    object["position"] = as_array(object["position"], {"page", "sentence_index", "updated_at"});
    json seq = as_array(object, {"source_sha256", "title", "category", "format", "mode", "output_language",
                                 "source_language", "overview", "overview_cached", "pages", "sections", "scripts",
                                 "position", "narrated_pages", "history"});
    auto from_array = read_sync_book_seq(seq);
    ASSERT_TRUE(from_array) << from_array.error().display();
    EXPECT_EQ(*from_array, book);
}

TEST(SyncRecordsJson, AbsentMembersTakeTheirDefaults) {
    auto bare = read_sync_book(json::parse(kBareBook));
    ASSERT_TRUE(bare) << bare.error().display();
    EXPECT_EQ(written(*bare),
              R"({"source_sha256":"ab","title":"Cells","category":"Science","format":"pdf","mode":null,)"
              R"("output_language":null,"source_language":null,"overview":null,"overview_cached":false,)"
              R"("pages":[{"ordinal":1,"text":"One."}],"sections":[],"scripts":[],"position":null,)"
              R"("narrated_pages":[],"history":[]})");

    // 13 elements, the position null: no narrated pages and no history.
    auto thirteen = read_sync_book_seq(json::parse(R"(["ab","T","C","pdf",null,null,null,null,true,[],[],[],null])"));
    ASSERT_TRUE(thirteen) << thirteen.error().display();
    EXPECT_FALSE(thirteen->position);
    EXPECT_TRUE(thirteen->overview_cached);
    EXPECT_TRUE(thirteen->narrated_pages.empty());
    EXPECT_TRUE(thirteen->history.empty());

    // A script array ending after its text: no time text.
    auto script = sync_script_from_json(json::parse(R"([null,3,null,1,"exam","Text.",["Text."]])"));
    ASSERT_TRUE(script) << script.error().display();
    EXPECT_EQ(script->teaching_revision, 3u);
    EXPECT_EQ(script->updated_at, "");
    auto mode_null = sync_book_from_json(json::parse(R"({"mode":null,)" + std::string(kBareBook + 1)));
    ASSERT_TRUE(mode_null);
    EXPECT_FALSE(mode_null->mode);
}

TEST(SyncRecordsJson, FailuresHaveTheReadersTexts) {
    enum Reader { Book, Script, Entry };
    struct Case {
        Reader reader;
        std::string text;
        std::string error;
    };
    const std::string bare_tail = std::string(kBareBook + 1);  // the bare book after its "{"
    const Case cases[] = {
        // array lengths
        {Book, R"(["ab","T","C","pdf",null])", "invalid length 7, expected struct SyncBook with 15 elements"},
        {Book, R"(["ab","T","C","pdf",null,null,null,null])",
         "invalid length 9, expected struct SyncBook with 15 elements"},
        {Book, R"(["ab","T","C","pdf",null,null,null,null,false,[],[],[],null,[],[],1])",
         "invalid length 16, expected fewer elements in array"},
        {Script, "[]", "invalid length 3, expected struct SyncScript with 8 elements"},
        {Script, R"([null,0,null,1])", "invalid length 4, expected struct SyncScript with 8 elements"},
        // missing members, settled in declaration order
        {Book, "{}", "missing field `source_sha256`"},
        {Script, "{}", "missing field `page_ordinal`"},
        {Entry, "{}", "missing field `page`"},
        {Book, R"({"source_sha256":"ab","Title":"Cells","category":"C","format":"pdf","pages":[],"sections":[],"scripts":[]})",
         "missing field `title`"},
        {Book, R"({"pages":[{}],)" + bare_tail.substr(bare_tail.find("\"sections\"")) ,
         "missing field `ordinal`"},
        // value types
        {Book, R"({"overview_cached":null,)" + bare_tail, "invalid type: null, expected a boolean"},
        {Book, R"({"narrated_pages":null,)" + bare_tail, "invalid type: null, expected a sequence"},
        {Book, R"({"narrated_pages":[1,"2"],)" + bare_tail, "invalid type: string \"2\", expected i64"},
        {Book, R"({"position":"p",)" + bare_tail, "invalid type: string \"p\", expected struct SyncPosition"},
        {Book, R"({"position":[1,2],)" + bare_tail, "invalid length 2, expected struct SyncPosition with 3 elements"},
        {Book, R"({"pages":[5],"sections":[],"scripts":[],"source_sha256":"ab","title":"T","category":"C","format":"pdf"})",
         "invalid type: integer `5`, expected struct SyncPage"},
        {Book, R"({"history":[{"id":"x"}],)" + bare_tail, "missing field `category`"},
        {Book, R"({"pages":[{"ordinal":9223372036854775808,"text":""}],"sections":[],"scripts":[],"source_sha256":"ab","title":"T","category":"C","format":"pdf"})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        // members are examined in ascending byte order of their names
        {Book, R"({"mode":1,"history":2,)" + bare_tail, "invalid type: integer `2`, expected a sequence"},
        {Book, R"({"title":7,"Title":8,"category":9,"source_sha256":"ab","format":"pdf","pages":[],"sections":[],"scripts":[]})",
         "invalid type: integer `9`, expected a string"},
        {Script, R"({"teaching_revision":-1,"page_ordinal":1,"mode":"m","text":"","sentences":[]})",
         "invalid value: integer `-1`, expected u32"},
        {Script, R"({"teaching_revision":4294967296,"page_ordinal":1,"mode":"m","text":"","sentences":[]})",
         "invalid value: integer `4294967296`, expected u32"},
        {Script, R"({"teaching_revision":1.0,"page_ordinal":1,"mode":"m","text":"","sentences":[]})",
         "invalid type: floating point `1.0`, expected u32"},
        {Script, R"({"teaching_revision":null,"page_ordinal":1,"mode":"m","text":"","sentences":[]})",
         "invalid type: null, expected u32"},
        {Script, R"({"teaching_revision":4294967295,"page_ordinal":1,"mode":"m","text":"","sentences":[]})", ""},
        {Script, R"({"page_ordinal":2.0,"mode":"m","text":"","sentences":[]})",
         "invalid type: floating point `2.0`, expected i64"},
        {Script, R"({"page_ordinal":1,"mode":"m","text":"","sentences":["a",1]})",
         "invalid type: integer `1`, expected a string"},
        {Script, R"("script")", "invalid type: string \"script\", expected struct SyncScript"},
        {Entry, R"({"page":"3","mode":"m","sentence_index":0,"voice":"v","sentence_hash":"a","audio_hash":"b"})",
         "invalid type: string \"3\", expected i64"},
        {Entry, R"([3,"m",0,"v","a"])", "invalid length 5, expected struct CloudAudioEntry with 6 elements"},
        {Entry, R"([3,"m",0,"v","a","b"])", ""},
    };
    for (const auto& c : cases) {
        json value = json::parse(c.text);
        std::string got;
        switch (c.reader) {
            case Book: got = error_of(sync_book_from_json(value)); break;
            case Script: {
                auto read = sync_script_from_json(value);
                got = read ? "(read)" : read.error().display();
                break;
            }
            case Entry: {
                auto read = cloud_audio_entry_from_json(value);
                got = read ? "(read)" : read.error().display();
                break;
            }
        }
        EXPECT_EQ(got, c.error.empty() ? "(read)" : c.error) << c.text;
    }
}

// Calls the dispatcher as the page does and waits for the one reply.
std::string call_error(const std::string& name, const std::string& args) {
    AppState app_state;
    ModelsState models;
    const commands::Env env{nullptr, &app_state, &models};
    return test_support::error_text(test_support::reply_json(env, name, json::parse(args)));
}

TEST(SyncRecordsJson, RecordArgumentsFailInsideTheFrame) {
    const std::string entry = R"({"page":3,"mode":"m","sentence_index":0,"voice":"v","sentence_hash":"a","audio_hash":"b"})";
    struct Case {
        std::string command;
        std::string args;
        std::string error;
    };
    const Case cases[] = {
        {"cloud_merge_book", R"({"bookId":1,"snapshot":"x"})",
         "invalid args `snapshot` for command `cloud_merge_book`: invalid type: string \"x\", expected struct SyncBook"},
        {"cloud_merge_book", R"({"bookId":1,"snapshot":{}})",
         "invalid args `snapshot` for command `cloud_merge_book`: missing field `source_sha256`"},
        {"cloud_merge_book", R"({"bookId":1})",
         "invalid args `snapshot` for command `cloud_merge_book`: command cloud_merge_book missing required key snapshot"},
        // the snapshot is read in its turn, before the later arguments
        {"cloud_download_signed", R"({"snapshot":[],"signedUrls":7})",
         "invalid args `snapshot` for command `cloud_download_signed`: invalid length 0, expected struct SyncBook "
         "with 15 elements"},
        {"cloud_download_signed", std::string(R"({"snapshot":)") + kBareBook + R"(,"signedUrls":7})",
         "invalid args `signedUrls` for command `cloud_download_signed`: invalid type: integer `7`, expected a sequence"},
        {"cloud_apply_resume_script", R"({"bookId":1,"script":{"teaching_revision":-1}})",
         "invalid args `script` for command `cloud_apply_resume_script`: invalid value: integer `-1`, expected u32"},
        {"cloud_audio_read", R"({"bookId":1,"entry":[3]})",
         "invalid args `entry` for command `cloud_audio_read`: invalid length 1, expected struct CloudAudioEntry "
         "with 6 elements"},
        {"cloud_audio_restore", R"({"bookId":1,"entry":)" + entry + R"(,"bytes":[]})",
         "Start the runtime first."},
    };
    for (const auto& c : cases) EXPECT_EQ(call_error(c.command, c.args), c.error) << c.args;

    // The frame's readers give the record itself.
    json args = json::parse(R"({"snapshot":)" + std::string(kBareBook) + R"(,"script":[null,1,null,2,"m","t",[]],"entry":)" + entry + "}");
    auto book = command_arg_sync_book("cloud_merge_book", "snapshot", CallArgs{args});
    ASSERT_TRUE(book);
    EXPECT_EQ(book->title, "Cells");
    auto script = command_arg_sync_script("cloud_apply_resume_script", "script", CallArgs{args});
    ASSERT_TRUE(script);
    EXPECT_EQ(script->page_ordinal, 2);
    auto audio = command_arg_audio_entry("cloud_audio_read", "entry", CallArgs{args});
    ASSERT_TRUE(audio);
    EXPECT_EQ(*audio, (store::CloudAudioEntry{3, "m", 0, "v", "a", "b"}));
    auto missing = command_arg_sync_book("cloud_merge_book", "snapshotX", CallArgs{args});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(),
              "invalid args `snapshotX` for command `cloud_merge_book`: command cloud_merge_book missing required key "
              "snapshotX");
}

}  // namespace sync_records_json_test
