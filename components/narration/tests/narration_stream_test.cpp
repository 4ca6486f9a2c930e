// Streaming a page script against the loopback chat server with the
// stand-in voice and a real library: sentences are synthesised and their
// audio recorded while the reply still arrives, the diagram line and the
// teaching notes never reach the voice and are stored, refusals and
// over-long scripts fail, a stopped stream stores nothing, and rows a
// cancelled stream left never play under the next reply. Also the speech of
// one stored sentence.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "llmtest/chat_server.h"
#include "narration/audio_cache.h"
#include "narration/narration.h"
#include "narration/script_cut.h"
#include "runtime/tests/support/runtime_rig.h"

namespace narration_stream_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using answer::prompts::Mode;
using llmtest::Reply;
using runtime::narration::ReadyNotice;
using runtime::narration::ScriptRequest;
using runtime::narration::StreamedScript;
using Strings = std::vector<std::string>;

const std::vector<llm::Message> kMessages = {llm::Message::system("Teach."), llm::Message::user("Page 1")};

template <class F>
bool eventually(F done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Adds `text` to the reply in pieces of `size` bytes.
void pieces(Reply& reply, std::string_view text, size_t size = 5) {
    for (size_t at = 0; at < text.size(); at += size) reply.piece(text.substr(at, size));
}

class NarrationStream : public runtime::testing::RuntimeTest {
protected:
    const store::PageRecord& page1() { return page(1); }

    ScriptRequest request(ReadyNotice& notice) {
        return ScriptRequest{
            .store = store(),
            .book_id = book_id(),
            .page = page1(),
            .style = Mode::Detailed,
            .session = narration().session(),
            .messages = kMessages,
            .source_text = page1().text,
            .cancel = std::make_shared<std::atomic<bool>>(false),
            .voice_key = voice_key(book_id(), page1(), ""),
            .language = "en",
            .notice = notice,
            .last_audio_wait = 20s,
        };
    }
    common::Result<StreamedScript> stream(Reply reply, ReadyNotice& notice) {
        tutor_server().push(std::move(reply));
        return narration().stream_script(request(notice));
    }
    common::Result<StreamedScript> stream(Reply reply) {
        ReadyNotice notice;
        return stream(std::move(reply), notice);
    }

    fs::path wav(size_t index) {
        return runtime::narration::narration_audio_cache_path(cache_root(), voice(), book_id(), page1(), Mode::Detailed,
                                                              index, "en");
    }
    // Read through a second connection, as another thread would.
    Strings audio_rows() {
        store_test::RawDb raw(db_path());
        return raw.rows(fmt::format("SELECT sentence_index,voice,path FROM audio_cache WHERE page_id={} ORDER BY "
                                    "sentence_index",
                                    page1().id));
    }
    std::string row(size_t index) {
        return fmt::format("{}|{}|{}", index, voice_key(book_id(), page1(), ""), wav(index).string());
    }
    // The request body's limit of completion tokens.
    std::uint64_t sent_limit(size_t request) {
        nlohmann::json body = tutor_server().requests().at(request).json();
        return body.value("max_tokens", body.value("max_completion_tokens", 0ull));
    }
};

TEST_F(NarrationStream, SentencesSpeakWhileTheScriptStreamsAndItsPartsAreStored) {
    const std::string spoken =
        "Plants make their own food. The leaves catch the light. The roots take up water. Water moves up the stem.";
    const std::string diagram =
        R"(@@DIAGRAM {"t":"flow","a":"roots take up water","steps":["roots","stem","leaves"]})";
    const std::string notes =
        "@@TEACHING_NOTES\nCONCEPT: plant food\nESSENTIAL FACTS: light and water\nPREREQUISITE: none\n"
        "USEFUL QUESTION: why green?\nPLAIN FIX: leaves make food\nANALOGY: a kitchen\nNEXT CONNECTION: animals\n";
    const std::string reply_text = spoken + "\n" + diagram + "\n" + notes;
    const size_t cut = reply_text.find("The roots") + 6;

    std::atomic<bool> fired{false};
    std::atomic<bool> fired_while_streaming{false};
    Strings rows_while_streaming;
    Reply reply = Reply::stream();
    pieces(reply, reply_text.substr(0, cut));
    // Sentences 0 and 1 are synthesised while the server holds the rest. The
    // one synthesis thread hands sentence 0's audio back before it writes
    // sentence 1's file, so the next piece lets the stream record it.
    reply.call([&] { EXPECT_TRUE(eventually([&] { return fs::exists(wav(1)); })); });
    reply.piece(reply_text.substr(cut, 1));
    reply.call([&] {
        fired_while_streaming = eventually([&] { return fired.load(); });
        rows_while_streaming = audio_rows();
    });
    // Both markers arrive split over several pieces.
    pieces(reply, reply_text.substr(cut + 1), 4);

    ReadyNotice notice{.start = 0, .callback = [&] { fired = true; }};
    narration().with_live_script([&](runtime::narration::LiveScript& live) {
        live = {.sentences = Strings{}, .style = "detailed_page_v1", .page_id = page1().id, .complete = false};
    });
    auto result = stream(std::move(reply.done()), notice);
    ASSERT_TRUE(result) << result.error().display();

    const Strings sentences = {"Plants make their own food.", "The leaves catch the light.",
                               "The roots take up water.", "Water moves up the stem."};
    EXPECT_FALSE(result->cancelled);
    EXPECT_EQ(result->sentences, sentences);
    EXPECT_TRUE(fired_while_streaming);
    EXPECT_FALSE(notice.pending());
    ASSERT_FALSE(rows_while_streaming.empty());
    EXPECT_EQ(rows_while_streaming.front(), row(0));

    // Every sentence has its audio; nothing past them was ever synthesised.
    EXPECT_EQ(audio_rows(), (Strings{row(0), row(1), row(2), row(3)}));
    EXPECT_FALSE(fs::exists(wav(4)));
    EXPECT_EQ(store().script(page1().id, "detailed_page_v1").value(), spoken);
    EXPECT_EQ(store().sentences(page1().id, "detailed_page_v1").value(), sentences);
    EXPECT_EQ(store().teaching_notes(page1().id, "detailed_page_v1").value(),
              "CONCEPT: plant food\nESSENTIAL FACTS: light and water\nPREREQUISITE: none\n"
              "USEFUL QUESTION: why green?\nPLAIN FIX: leaves make food");
    store_test::RawDb raw(db_path());
    EXPECT_EQ(raw.rows(fmt::format("SELECT page,mode,sentence_index,anchor FROM page_diagram WHERE book_id={} AND "
                                   "source='script'",
                                   book_id())),
              (Strings{"1|detailed_page_v1|2|roots take up water"}));
    auto live = narration().with_live_script([](auto& l) { return l; });
    EXPECT_EQ(live.sentences, sentences);
    EXPECT_TRUE(live.complete);

    // The limit follows the page text: a third of its characters, at least 800.
    EXPECT_EQ(sent_limit(0), 800u + 1400u);
    std::ifstream log(cache_root().parent_path() / "quorindel.log");
    std::string line;
    std::getline(log, line);
    EXPECT_NE(line.find(fmt::format("API reply: book {} page 1 first token ", book_id())), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(" ms, 4 sentences")) << line;
}

TEST_F(NarrationStream, RefusalInTheSecondSentenceFailsThePage) {
    Reply reply = Reply::stream();
    reply.piece("Cells are small. This page");
    // The stream records sentence 0's audio at a piece that comes after it
    // is made; spaces inside the unfinished sentence keep pieces coming.
    reply.piece_until(" ", [&] { return audio_rows() == Strings{row(0)}; });
    reply.piece(" has");
    reply.piece(" no readable text. More words");
    reply.piece(" follow here.");
    auto result = stream(std::move(reply.done()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "The tutor could not explain this page; please retry.");
    // What was recorded before stays; no script is stored.
    EXPECT_EQ(audio_rows(), (Strings{row(0)}));
    EXPECT_EQ(store().script(page1().id, "detailed_page_v1").value(), std::nullopt);

    // A refusal that only shows in the whole spoken text fails the same way.
    auto whole = stream(Reply::pieces({"Please share a clearer copy"}));
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().display(), "The tutor could not explain this page; please retry.");
}

TEST_F(NarrationStream, TheTwoHundredAndFirstSentenceIsTooLong) {
    std::string text;
    for (int i = 0; i < 201; ++i) text += "We go on. ";
    auto result = stream(Reply::pieces({text}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "page too long");
    EXPECT_FALSE(fs::exists(wav(200)));
}

// A script the tutor stopped at its token limit mid-lesson: the rest is
// asked for once after the whole sentences so far; when it stops short too,
// the lesson ends saying so.
TEST_F(NarrationStream, AScriptCutAtTheTokenLimitGetsItsRestOrSaysItStopped) {
    const std::string length = R"({"choices":[{"delta":{},"finish_reason":"length"}]})";
    struct Case {
        const char* name;
        std::string rest;
        bool rest_cut;
        Strings sentences;
    };
    const std::vector<Case> cases = {
        {"the rest comes", "The roots take up water. Water moves up the stem.", false,
         {"Plants make food.", "The leaves catch light.", "The roots take up water.", "Water moves up the stem."}},
        {"the rest stops short too", "The roots take up water. Water mo", true,
         {"Plants make food.", "The leaves catch light.", "The roots take up water.",
          std::string(runtime::narration::kCutShortSentence)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = tutor_server().requests().size();
        Reply first = Reply::stream();
        pieces(first, "Plants make food. The leaves catch light. The roots ta");
        tutor_server().push(std::move(first.event(length).done()));
        Reply rest = Reply::stream();
        pieces(rest, c.rest);
        if (c.rest_cut) rest.event(length);
        tutor_server().push(std::move(rest.done()));

        ReadyNotice notice;
        auto result = narration().stream_script(request(notice));
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_EQ(result->sentences, c.sentences);
        EXPECT_EQ(store().sentences(page1().id, "detailed_page_v1").value(), c.sentences);

        const auto requests = tutor_server().requests();
        ASSERT_EQ(requests.size(), before + 2);
        const auto messages = requests.back().json().at("messages");
        ASSERT_EQ(messages.size(), kMessages.size() + 2);
        EXPECT_EQ(messages[2]["role"], "assistant");
        EXPECT_EQ(messages[2]["content"], "Plants make food. The leaves catch light.");
        EXPECT_EQ(messages[3]["role"], "user");
        EXPECT_NE(messages[3]["content"].get<std::string>().find("Go on from exactly where it stops"),
                  std::string::npos);
    }

    // Cut in the teaching notes, the lesson itself is whole: nothing more is asked.
    const size_t before = tutor_server().requests().size();
    Reply notes_cut = Reply::stream();
    pieces(notes_cut, "Plants make food. The leaves catch light.\n@@TEACHING_NOTES\nCONCEPT: pla");
    ReadyNotice notice;
    tutor_server().push(std::move(notes_cut.event(length).done()));
    auto whole = narration().stream_script(request(notice));
    ASSERT_TRUE(whole) << whole.error().display();
    EXPECT_EQ(whole->sentences, (Strings{"Plants make food.", "The leaves catch light."}));
    EXPECT_EQ(tutor_server().requests().size(), before + 1);
}

TEST_F(NarrationStream, EmptyReplyCancelAndNewSessionStoreNothing) {
    auto empty = stream(Reply::stream().done());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().shown(), "The tutor sent an empty reply. If it keeps happening, choose another tutor model");

    // The cancel flag stops the stream between two pieces.
    {
        ReadyNotice notice;
        ScriptRequest cancelled = request(notice);
        tutor_server().push(std::move(Reply::stream()
                                          .piece("First one here. Second")
                                          .call([flag = cancelled.cancel] { flag->store(true); })
                                          .piece(" one here. Third one here.")
                                          .done()));
        auto result = narration().stream_script(cancelled);
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_TRUE(result->cancelled);
    }
    // So does a new session, also after the whole reply has arrived.
    {
        ReadyNotice notice;
        ScriptRequest stale = request(notice);
        narration().new_session();
        tutor_server().push(Reply::pieces({"First one here. Second one here."}));
        auto result = narration().stream_script(stale);
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_TRUE(result->cancelled);
    }
    EXPECT_EQ(store().script(page1().id, "detailed_page_v1").value(), std::nullopt);
    EXPECT_EQ(store().teaching_notes(page1().id, "detailed_page_v1").value(), std::nullopt);
}

TEST_F(NarrationStream, RowsOfACancelledStreamDoNotPlayUnderTheNextReply) {
    ReadyNotice first_notice;
    ScriptRequest first = request(first_notice);
    tutor_server().push(std::move(Reply::stream()
                                      .piece("Old first sentence. Old second")
                                      .piece_until(" ", [&] { return !audio_rows().empty(); })
                                      .piece(" sentence.")
                                      .call([flag = first.cancel] { flag->store(true); })
                                      .piece(" Old third sentence.")
                                      .done()));
    auto cancelled = narration().stream_script(first);
    ASSERT_TRUE(cancelled) << cancelled.error().display();
    ASSERT_TRUE(cancelled->cancelled);
    ASSERT_EQ(audio_rows(), (Strings{row(0)}));

    // The next reply's first sentence appears in the live script before its
    // own audio exists; narration must find nothing to play for it yet.
    narration().with_live_script([&](runtime::narration::LiveScript& live) {
        live = {.sentences = Strings{}, .style = "detailed_page_v1", .page_id = page1().id, .complete = false};
    });
    Strings rows_at_start = {"unread"};
    std::optional<common::Result<size_t>> queued;
    Reply reply = Reply::stream();
    reply.call([&] { rows_at_start = audio_rows(); });
    reply.piece("New first sentence. New second");
    reply.call([&] {
        auto other = store::Store::open_connection(db_path());
        ASSERT_TRUE(other) << other.error().display();
        queued = narration().queue_page(*other, book_id(), page1(), Mode::Detailed, 0, narration().session());
    });
    reply.piece(" sentence.");
    auto result = stream(std::move(reply.done()));
    ASSERT_TRUE(result) << result.error().display();

    EXPECT_TRUE(rows_at_start.empty());
    ASSERT_TRUE(queued.has_value());
    ASSERT_TRUE(*queued) << queued->error().display();
    EXPECT_EQ(**queued, 0u);
    EXPECT_EQ(result->sentences, (Strings{"New first sentence.", "New second sentence."}));
    EXPECT_EQ(audio_rows(), (Strings{row(0), row(1)}));
}

TEST_F(NarrationStream, OneStoredSentenceIsSynthesisedOnce) {
    const std::string sentence = "The leaves catch the light.";
    const std::string voice = voice_key(book_id(), page1(), sentence);
    ASSERT_TRUE(narration().cache_sentence_audio(store(), book_id(), page1(), Mode::Detailed, 2, sentence));
    const fs::path file = wav(2);
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(store().audio_path(page1().id, "detailed_page_v1", 2, voice).value(), file.string());
    EXPECT_TRUE(narration().sentence_cached(store(), page1().id, Mode::Detailed, 2, voice).value());

    // Cached: the file is left alone.
    fs::last_write_time(file, fs::file_time_type::clock::now() - 1h);
    const auto written = fs::last_write_time(file);
    ASSERT_TRUE(narration().cache_sentence_audio(store(), book_id(), page1(), Mode::Detailed, 2, sentence));
    EXPECT_EQ(fs::last_write_time(file), written);

    // A deleted file is synthesised again and recorded.
    fs::remove(file);
    EXPECT_FALSE(narration().sentence_cached(store(), page1().id, Mode::Detailed, 2, voice).value());
    ASSERT_TRUE(narration().cache_sentence_audio(store(), book_id(), page1(), Mode::Detailed, 2, sentence));
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(narration().sentence_cached(store(), page1().id, Mode::Detailed, 2, voice).value());
}

}  // namespace narration_stream_test
