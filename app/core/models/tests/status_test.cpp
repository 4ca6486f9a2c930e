// The status records and their JSON, `models_status` over an injected
// manifest, and the three commands as the dispatcher runs them.
#include <gtest/gtest.h>

#include <future>

#include "commands/common/dispatcher.h"
#include "fixtures.h"
#include "models/status_records.h"
#include "models/reply.h"
#include "models/status.h"

namespace status_test {

using namespace models;
using namespace models_test;
using namespace std::chrono_literals;

// The check file is the id plus ".onnx", so asset "vad" counts as present once "models/vad.onnx"
// exists; the tests that write files rely on that name.
Asset asset_of(std::string id, std::uint64_t bytes) {
    Asset asset;
    asset.id = id;
    asset.label = id + " label";
    asset.detail = "detail";
    asset.bytes = bytes;
    asset.check = id + ".onnx";
    return asset;
}

// Whole strings are compared, so a field that is moved, renamed, added or left out fails the test,
// and so does a change of spacing. The first part covers an absent progress and error, the second
// both of them filled in.
TEST(StatusRecords, AreWrittenInDeclarationOrderWithNullsForWhatIsAbsent) {
    ModelsStatus status;
    status.ready = false;
    status.total_bytes = 30;
    status.missing_bytes = 20;
    status.items = {{"vad", "Voice detection", "Silero · knows", 10, true}, {"z", "Z", "line\n\"q\"\x01", 20, false}};
    status.dir = "/data/models";
    EXPECT_EQ(record_text(models_status_json(status)),
              R"j({"ready":false,"total_bytes":30,"missing_bytes":20,"items":[)j"
              R"j({"id":"vad","label":"Voice detection","detail":"Silero · knows","bytes":10,"present":true},)j"
              R"j({"id":"z","label":"Z","detail":"line\n\"q\"\u0001","bytes":20,"present":false}],)j"
              R"j("progress":null,"running":false,"error":null,"dir":"/data/models"})j");

    // Values are given by position, so they follow the order of the struct's fields: received 10
    // of 10, overall 10 of 30, speed 0.
    status.progress = ModelProgress{"vad", "verify", 10, 10, 10, 30, 0};
    status.running = true;
    status.error = "OFFLINE: connection closed early (1 of 2 bytes)";
    // An empty list must be written as [], not as null like the absent optionals.
    status.items.clear();
    EXPECT_EQ(record_text(models_status_json(status)),
              R"j({"ready":false,"total_bytes":30,"missing_bytes":20,"items":[],)j"
              R"j("progress":{"id":"vad","phase":"verify","received":10,"total":10,"overall_received":10,)j"
              R"j("overall_total":30,"bytes_per_sec":0},"running":true,)j"
              R"j("error":"OFFLINE: connection closed early (1 of 2 bytes)","dir":"/data/models"})j");
    // The largest 64-bit unsigned value must keep all its digits, which a signed number or a
    // double would lose. It also exceeds the total of 1: the writer copies the numbers and does
    // not compare them.
    EXPECT_EQ(record_text(model_progress_json({"a", "download", 18446744073709551615u, 1, 2, 3, 4})),
              R"j({"id":"a","phase":"download","received":18446744073709551615,"total":1,"overall_received":2,)j"
              R"j("overall_total":3,"bytes_per_sec":4})j");
}

TEST(ModelsStatusCommand, SumsWhatIsPresentAndMissing) {
    TempDir root;
    ModelsState state;
    ModelsContext context;
    context.data_dir = root.path();
    context.assets = {asset_of("voice", 100), asset_of("vad", 7)};

    // Nothing has been written under the folder yet, so both assets are missing: 100 + 7 = 107.
    auto nothing = models_status(state, context);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->ready);
    EXPECT_EQ(nothing->total_bytes, 107u);
    EXPECT_EQ(nothing->missing_bytes, 107u);
    EXPECT_FALSE(nothing->progress);
    EXPECT_FALSE(nothing->error);
    EXPECT_FALSE(nothing->running);
    EXPECT_EQ(nothing->dir, (root.path() / "models").string());

    // A file placed by hand counts.
    write_file(root.path() / "models/vad.onnx", "x");
    // One byte on disk is enough for an asset declared with 7, so the declared size is what leaves
    // the missing sum: 107 - 7 = 100. Items keep the order of the assets, which puts "vad" at
    // index 1.
    auto one_missing = models_status(state, context);
    EXPECT_FALSE(one_missing->ready);
    EXPECT_EQ(one_missing->missing_bytes, 100u);
    EXPECT_TRUE(one_missing->items[1].present);
    EXPECT_FALSE(one_missing->items[0].present);

    write_file(root.path() / "models/voice.onnx", "x");
    auto all = models_status(state, context);
    EXPECT_TRUE(all->ready);
    EXPECT_EQ(all->missing_bytes, 0u);

    // With no assets nothing can be missing, so an empty manifest counts as ready.
    context.assets.clear();
    auto none = models_status(state, context);
    EXPECT_TRUE(none->ready);
    EXPECT_EQ(none->total_bytes, 0u);
    EXPECT_TRUE(none->items.empty());

    // A context whose data folder was left unset gives an error in place of a status record.
    ModelsContext no_folder;
    auto failed = models_status(state, no_folder);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "The application data folder is not known");
}

// Without a shell there is no data folder: the model commands still answer.
TEST(ModelCommands, AreRoutedByTheDispatcher) {
    AppState app_state;
    ModelsState models;
    commands::Env env{nullptr, &app_state, &models};
    auto call = [&](std::string name) {
        // The promise is shared because the callback is stored in a std::function, which must be
        // copyable, while a promise can only be moved.
        auto promise = std::make_shared<std::promise<common::Result<commands::Json>>>();
        auto answer = promise->get_future();
        shell::Call c{"main", std::move(name), commands::Json::object(), true};
        EXPECT_TRUE(commands::dispatch(env, c, shell::Reply::to([promise](auto r) { promise->set_value(r); })));
        EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);
        auto reply = answer.get();
        // Success and failure both become one string, so a command that answers with no value
        // compares equal to "null".
        return reply ? reply->dump() : reply.error().display();
    };
    EXPECT_EQ(call("models_status"), "The application data folder is not known");
    // Cancelling succeeds with no download running and leaves the flag set. The next call depends
    // on this order: only a flag that is already true can show that a run clears it.
    EXPECT_EQ(call("cancel_model_download"), "null");
    EXPECT_TRUE(models.cancel);
    EXPECT_EQ(call("download_models"), "The application data folder is not known");
    EXPECT_FALSE(models.running);
    // The failure is both answered to the caller and kept in the state, where a later status can
    // show it.
    EXPECT_EQ(models.error, "The application data folder is not known");
    EXPECT_FALSE(models.cancel);  // cleared by the run
}

// The text must keep the record's own order; an object with sorted keys would begin with
// "bytes_per_sec" instead of "id".
TEST(ReplyValue, CarriesTheRecordsTextInDeclarationOrder) {
    auto value = reply_value(model_progress_json({"a", "done", 1, 1, 1, 1, 0}));
    EXPECT_EQ(value.text(), R"({"id":"a","phase":"done","received":1,"total":1,"overall_received":1,)"
                            R"("overall_total":1,"bytes_per_sec":0})");
}

}  // namespace status_test
