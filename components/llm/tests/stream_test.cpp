// The streamed chat completion against the loopback chat server: request
// body and headers, pieces as they arrive, cancel, resend, fallback and the
// failure messages.
#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <thread>

#include "llm/client.h"
#include "llm/failure.h"
#include "llmtest/chat_server.h"
#include "llmtest/server_variants.h"

namespace stream_test {

using llmtest::Reply;
using namespace std::chrono_literals;

// No gateway key is set, which is what lets the client fall back to the default model. The base
// address ends in a slash, and the request path is still expected to be "/v1/chat/completions",
// without a doubled one.
llm::Config personal(const llmtest::ChatServer& server, std::string model = "gpt-4o-mini") {
    return {server.base_url("/v1/"), "sk-test", std::move(model), "none", std::nullopt};
}

// The user message mixes what JSON must escape (quotes, a newline, the control character 1, a tab)
// with a two-byte letter that must pass unchanged. The space after \x01 is needed: c, a and f are
// hex digits, so without it the compiler would read them as part of the escape.
const std::vector<llm::Message> kMessages = {llm::Message::system("You are a tutor."),
                                             llm::Message::user("Explain \"x\"\n\x01 caf\xC3\xA9\t")};

// The pieces are kept apart from the result because a stream can hand over text and still end as a
// failure.
struct Run {
    common::Result<llm::StreamStats> result;
    std::vector<std::string> pieces;
};

// The result starts as a placeholder failure and is replaced when the call returns. The handler
// fills run.pieces during the call, so pieces seen before a failure are kept. It copies each view
// into a string instead of holding on to it.
Run stream(const llm::Client& client, const std::atomic<bool>& cancel, float temperature = 0.3f) {
    Run run{common::fail("not run"), {}};
    run.result = client.stream_completion(kMessages, 800, cancel, temperature, [&](std::string_view p) {
        run.pieces.emplace_back(p);
        return true;
    });
    return run;
}

// For runs that are not cancelled: the flag lives on this stack frame, which outlasts the blocking
// call.
Run stream(const llm::Client& client) {
    std::atomic<bool> cancel{false};
    return stream(client, cancel);
}

// The technical account below the learner's words: the status and body, or
// the transport's own text.
std::string technical(const common::Error& error) {
    // When the causes are private, the outer error holds the learner's words and the technical
    // text starts one level down, at its cause. Otherwise the whole error is shown.
    return error.causes_private() && error.cause() ? error.cause()->display() : error.display();
}
// Works on a run that succeeded too, so it can be streamed into an assertion message or compared
// with an expected text without reading an error that is not there.
std::string error_of(const Run& run) { return run.result ? "(no error)" : technical(run.result.error()); }

// A failure of the loopback tutor, which is on this computer.
llm::Failure local(llm::FailureKind kind, int status = 0, std::string server_message = {}) {
    // Tests turn this into the expected text with learner_words, so the fields must match those
    // the client fills in for a loopback address without a gateway key.
    llm::Failure failure{kind, status, false, llm::ServerPlace::ThisComputer};
    failure.server_message = std::move(server_message);
    return failure;
}

TEST(Stream, PersonalRequestHasTheExactBodyAndHeaders) {
    llmtest::ChatServer server;
    server.push(Reply::pieces({"Hi"}));
    llm::Client client(personal(server));
    ASSERT_TRUE(stream(client).result);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/chat/completions");
    EXPECT_EQ(r.header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(r.header("Accept"), "text/event-stream");
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    // The apikey header goes with a gateway key, which this client does not have. Expect:
    // 100-continue is a header an HTTP library can add by itself, and it makes the sender wait for
    // an interim answer before it sends the body.
    EXPECT_FALSE(r.header("apikey"));
    EXPECT_FALSE(r.header("Expect"));
    EXPECT_EQ(r.body,
              "{\n"
              "  \"max_completion_tokens\": 800,\n"
              "  \"messages\": [\n"
              "    {\n"
              "      \"content\": \"You are a tutor.\",\n"
              "      \"role\": \"system\"\n"
              "    },\n"
              "    {\n"
              "      \"content\": \"Explain \\\"x\\\"\\n\\u0001 caf\xC3\xA9\\t\",\n"
              "      \"role\": \"user\"\n"
              "    }\n"
              "  ],\n"
              "  \"model\": \"gpt-4o-mini\",\n"
              "  \"stream\": true,\n"
              "  \"stream_options\": {\n"
              "    \"include_usage\": true\n"
              "  },\n"
              "  \"temperature\": 0.30000001192092896\n"
              "}");
}

// The configuration differs from a personal one in its last field, the gateway key, which becomes
// the apikey header. The session token is sent untrimmed, hence two spaces after "Bearer". An
// empty message list is still written as [], and because the model starts with gpt-6 the
// temperature gives way to reasoning_effort.
TEST(Stream, GatewayRequestCarriesTheGatewayKeyAndReasoningEffort) {
    llmtest::ChatServer server;
    server.push(Reply::pieces({"Hi"}));
    llm::Client client({server.base_url("/functions/v1/tutor"), " session-token ", "gpt-6-mini", "none",
                        "public-anon-key"});
    std::atomic<bool> cancel{false};
    ASSERT_TRUE(client.stream_completion({}, 42, cancel, 0.0f, [](std::string_view) { return true; }));

    auto r = server.requests().at(0);
    EXPECT_EQ(r.path, "/functions/v1/tutor/chat/completions");
    EXPECT_EQ(r.header("Authorization"), "Bearer  session-token");  // the server drops trailing space
    EXPECT_EQ(r.header("apikey"), "public-anon-key");
    EXPECT_EQ(r.header("Accept"), "text/event-stream");
    EXPECT_EQ(r.body,
              "{\n"
              "  \"max_completion_tokens\": 42,\n"
              "  \"messages\": [],\n"
              "  \"model\": \"gpt-6-mini\",\n"
              "  \"reasoning_effort\": \"none\",\n"
              "  \"stream\": true,\n"
              "  \"stream_options\": {\n"
              "    \"include_usage\": true\n"
              "  }\n"
              "}");
}

TEST(Stream, ReasoningEffortOnlyForGpt6AndTemperatureOtherwise) {
    struct Case {
        const char* model;
        bool effort;
    };
    // The test is a case-sensitive prefix: "gpt-6" and "gpt-6-mini" pass, "GPT-6" does not, and
    // "gpt-" is shorter than the prefix and must be handled without a match.
    const Case cases[] = {{"gpt-6", true}, {"gpt-6-mini", true}, {"gpt-5", false}, {"GPT-6", false}, {"gpt-", false}};
    llmtest::ChatServer server;
    for (const auto& c : cases) {
        server.push(Reply::pieces({"x"}));
        llm::Client client({server.base_url(), "k", c.model, "low", "gw"});  // a gateway key: no fallback
        ASSERT_TRUE(stream(client).result) << c.model;
        // The server is shared by the cases and keeps earlier requests, so the newest one belongs
        // to this case.
        auto body = server.requests().back().json();
        EXPECT_EQ(body.contains("reasoning_effort"), c.effort) << c.model;
        // Exactly one of the two fields is sent: a body with reasoning_effort has no temperature,
        // and the other way round.
        EXPECT_EQ(body.contains("temperature"), !c.effort) << c.model;
        if (c.effort) {
            EXPECT_EQ(body["reasoning_effort"], "low");
        }
    }
}

TEST(Stream, TemperatureIsWrittenAsTheWidenedFloatOrNull) {
    struct Case {
        float value;
        const char* written;
    };
    // The float is widened to double before it is written, so 0.3f becomes 0.30000001192092896,
    // not 0.3. JSON has no number for NaN or infinity, and those become null. The newline that
    // ends each expected text proves that no further digit and no comma follows, so temperature is
    // the last key.
    const Case cases[] = {{0.0f, "\"temperature\": 0.0\n"},
                          {0.3f, "\"temperature\": 0.30000001192092896\n"},
                          {1.0f, "\"temperature\": 1.0\n"},
                          {std::numeric_limits<float>::quiet_NaN(), "\"temperature\": null\n"},
                          {std::numeric_limits<float>::infinity(), "\"temperature\": null\n"}};
    llmtest::ChatServer server;
    llm::Client client(personal(server));
    for (const auto& c : cases) {
        server.push(Reply::pieces({"x"}));
        std::atomic<bool> cancel{false};
        ASSERT_TRUE(stream(client, cancel, c.value).result);
        EXPECT_NE(server.requests().back().body.find(c.written), std::string::npos) << c.written;
    }
}

TEST(Stream, PiecesReachTheHandlerAsTheyArrive) {
    llmtest::ChatServer server;
    auto gate = std::make_shared<llmtest::Gate>();
    std::atomic<bool> server_went_on{false};
    // The server sends "Hello" and then blocks on the gate, which the handler opens on its first
    // piece. A client that collected the reply before calling the handler would leave both sides
    // waiting, so getting past the gate shows that pieces are passed on at once.
    server.push(Reply::stream()
                    .piece("Hello")
                    .wait(gate)
                    .call([&] { server_went_on = true; })
                    .piece(", world")
                    .usage(120, 64)
                    .done());
    llm::Client client(personal(server));
    std::atomic<bool> cancel{false};
    std::vector<std::string> pieces;
    auto stats = client.stream_completion(kMessages, 100, cancel, 0.3f, [&](std::string_view p) {
        pieces.emplace_back(p);
        if (pieces.size() == 1) {
            // The server holds the rest back until the first piece has been seen here.
            EXPECT_FALSE(server_went_on);
            gate->open();
        }
        return true;
    });
    ASSERT_TRUE(stats) << stats.error().display();
    EXPECT_EQ(pieces, (std::vector<std::string>{"Hello", ", world"}));
    // Two pieces of text give two deltas. The usage chunk between the last piece and the end is
    // not counted.
    EXPECT_EQ(stats->deltas, 2u);
    EXPECT_FALSE(stats->cancelled);
    EXPECT_TRUE(stats->finished);
    EXPECT_EQ(stats->prompt_tokens, 120u);
    EXPECT_EQ(stats->cached_tokens, 64u);
    EXPECT_GT(stats->first_delta_ms, 0.0);
    // Both times run from the same start, so the total cannot be below the time to the first
    // piece.
    EXPECT_GE(stats->total_ms, stats->first_delta_ms);
}

TEST(Stream, CancelStopsAtTheNextLine) {
    llmtest::ChatServer server;
    auto gate = std::make_shared<llmtest::Gate>();
    // The gate keeps "two" back until the flag is set, so the cancel is known to come before the
    // next line. The pause of 3000 ms then separates a prompt return from one that reads to the
    // end.
    server.push(Reply::stream().piece("one").wait(gate).piece("two").sleep(3000ms).piece("three").done());
    llm::Client client(personal(server));
    std::atomic<bool> cancel{false};
    std::vector<std::string> pieces;
    auto begin = std::chrono::steady_clock::now();
    // The handler sets the flag but still returns true, so the stop comes from the flag and not
    // from the handler's answer. The flag must be set before the gate opens, or "two" could arrive
    // first.
    auto stats = client.stream_completion(kMessages, 100, cancel, 0.3f, [&](std::string_view p) {
        pieces.emplace_back(p);
        cancel = true;
        gate->open();
        return true;
    });
    ASSERT_TRUE(stats) << stats.error().display();
    EXPECT_EQ(pieces, std::vector<std::string>{"one"});
    EXPECT_TRUE(stats->cancelled);
    EXPECT_FALSE(stats->finished);
    EXPECT_EQ(stats->deltas, 1u);
    // Returned on the line after the cancel, not after the server's pause.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2500ms);
}

TEST(Stream, HandlerStopEndsTheStreamAsASuccess) {
    llmtest::ChatServer server;
    // Two deltas in one chunk test a stop in the middle of a chunk: "c" and "d" arrive together,
    // and the stop on "c" must keep "d" from the handler.
    server.push(Reply::stream().raw(llmtest::sse_event(R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})"))
                    .raw(llmtest::sse_event(R"({"choices":[{"delta":{"content":"c"}},{"delta":{"content":"d"}}]})"))
                    .piece("e")
                    .done());
    llm::Client client(personal(server));
    std::atomic<bool> cancel{false};
    std::string seen;
    auto stats = client.stream_completion(kMessages, 100, cancel, 0.3f, [&](std::string_view p) {
        seen += p;
        // The size is 1 after "a" and 2 after "b", so both return true; after "c" it is 3 and the
        // handler returns false. That refused piece was still handed over, which is why deltas is
        // 3.
        return seen.size() < 3;
    });
    ASSERT_TRUE(stats);
    EXPECT_EQ(seen, "abc");
    EXPECT_EQ(stats->deltas, 3u);
    // A stop by the handler is reported as cancelled, just like the flag, although the flag stays
    // false here.
    EXPECT_TRUE(stats->cancelled);
}

TEST(Stream, ReadsOnlyDataLinesAndSkipsInvalidChunks) {
    llmtest::ChatServer server;
    // A line counts if it starts with "data:" exactly: lower case, with the colon directly after
    // the word. Space after the colon is optional, and blanks, tabs and a carriage return around
    // the payload are dropped. A payload that is not whole JSON is skipped without ending the
    // stream. The "[DONE]" look-alikes without the right prefix do not end it, so "C" still
    // arrives; the real one does, so "after done" is not read.
    server.push(Reply::stream()
                    .raw(": keep-alive comment\n\n")
                    .raw("event: message\n")
                    .raw("data:" + llmtest::piece_chunk("A") + "\r\n\r\n")  // no space, CRLF
                    .raw("data: {\"choices\":[{\"delta\":{\"content\":\"trunc\n\n")
                    .raw("data: " + llmtest::piece_chunk("") + "\n\n")  // empty content: no piece
                    .raw("DATA: " + llmtest::piece_chunk("no") + "\n")
                    .raw("data : " + llmtest::piece_chunk("no") + "\n")
                    .raw(llmtest::piece_chunk("no") + "\n")
                    .raw("data: \t" + llmtest::piece_chunk("B") + "  \n")
                    .raw("DATA: [DONE]\n")
                    .raw("data [DONE]\n")
                    .piece("C")
                    .raw("data: \t[DONE] \r\n")
                    .piece("after done"));
    llm::Client client(personal(server));
    auto run = stream(client);
    ASSERT_TRUE(run.result) << error_of(run);
    EXPECT_EQ(run.pieces, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(run.result->finished);
}

TEST(Stream, UsageFollowsTheLastChunkThatCarriedIt) {
    llmtest::ChatServer server;
    // The second usage chunk replaces the first as a whole: it has 7 prompt tokens and no cached
    // count, so the earlier 64 must not survive. The last chunk has no usage and leaves the 7 in
    // place.
    server.push(Reply::stream().usage(120, 64).piece("x").usage(7).raw("data: {\"choices\":[]}\n\n"));
    llm::Client client(personal(server));
    auto run = stream(client);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->prompt_tokens, 7u);
    EXPECT_EQ(run.result->cached_tokens, std::nullopt);
    // The body ended without "[DONE]": a success, but not a whole reply.
    EXPECT_FALSE(run.result->cancelled);
    EXPECT_FALSE(run.result->finished);
}

TEST(Stream, NoContentIsAnEmptyReply) {
    llmtest::ChatServer server;
    // The first reply has no content at all, since broken JSON and null choices are passed over.
    // The second has content, but nothing except whitespace, and that counts as empty too.
    server.push(Reply::stream().raw("data: not json\n\n").raw("data: {\"choices\":null}\n\n").done());
    server.push(Reply::pieces({" \n", "\n"}));
    llm::Client client(personal(server));
    // Replies are used in the order they were pushed, so i is also the number of the reply under
    // test.
    for (int i = 0; i < 2; ++i) {
        auto run = stream(client);
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.result.error().message(), llm::learner_words(local(llm::FailureKind::EmptyReply))) << i;
    }
}

TEST(Stream, BrokenStreamsFailWhileReading) {
    llmtest::ChatServer server;
    // Each reply hands over "kept" and then breaks in its own way. In the second, \xC3 opens a
    // two-byte character but \x28 cannot continue it, so the line is not UTF-8. In the third, 5 <<
    // 20 is 5,242,880 bytes on one line, above the limit of 4 MiB (4,194,304).
    server.push(Reply::stream().piece("kept").cut());
    server.push(Reply::stream().piece("kept").raw("data: \xC3\x28\n\n").done());
    server.push(Reply::stream().piece("kept").raw("data: " + std::string(5 << 20, 'x')).done());
    llm::Client client(personal(server));
    // Only the cut connection is the transfer's own failure; the others are
    // a server that does not speak the stream format.
    const llm::FailureKind kinds[] = {llm::FailureKind::Dropped, llm::FailureKind::NotChatServer,
                                      llm::FailureKind::NotChatServer};
    for (int i = 0; i < 3; ++i) {
        auto run = stream(client);
        ASSERT_FALSE(run.result);
        const common::Error& error = run.result.error();
        EXPECT_EQ(error.message(), llm::learner_words(local(kinds[i]))) << i;
        // The error has three levels: the learner's words, then "reading LLM stream", then the
        // reason itself. The logs depend on the lower two, so both are required to be there.
        ASSERT_NE(error.cause(), nullptr);
        const common::Error& reading = *error.cause();
        EXPECT_EQ(reading.message(), "reading LLM stream");
        ASSERT_NE(reading.cause(), nullptr);
        // Text handed over before the break is not taken back; the handler's owner has it although
        // the call failed.
        EXPECT_EQ(run.pieces, std::vector<std::string>{"kept"});
        if (i == 2) {
            EXPECT_EQ(error_of(run), "reading LLM stream: the server sent a line longer than 4 MiB");
        }
    }
}

TEST(Stream, InvalidUtf8AfterACancelIsAStop) {
    llmtest::ChatServer server;
    // The byte \xFF does not occur in UTF-8, so this line alone would make the stream a failure.
    // The flag is set while "kept" is handled, and from then on the cancel outranks whatever is
    // wrong with the lines that follow.
    server.push(Reply::stream().piece("kept").raw("data: \xFF\n\n").done());
    llm::Client client(personal(server));
    std::atomic<bool> cancel{false};
    auto stats = client.stream_completion(kMessages, 10, cancel, 0.3f, [&](std::string_view) {
        cancel = true;
        return true;
    });
    ASSERT_TRUE(stats);
    EXPECT_TRUE(stats->cancelled);
}

TEST(Stream, TokenErrorsSendNothing) {
    llmtest::ChatServer server;
    struct Case {
        const char* token;
        const char* message;
    };
    // The cases keep a pointer into this string, so it has to outlive them and must not be
    // changed.
    const std::string unusable = llm::learner_words({llm::FailureKind::KeyUnusable});
    // A token that is empty or blank means no connection has been set up. One with a line break or
    // another control character cannot go into a header, where a line break would end the
    // Authorization line and start a new one, so it is reported as an unusable key.
    const Case cases[] = {
        {"   ", "A tutor connection is needed to generate new explanations. Saved summaries can still play."},
        {"", "A tutor connection is needed to generate new explanations. Saved summaries can still play."},
        {"sk-a\nX-Injected: 1", unusable.c_str()},
        {"sk-a\rb", unusable.c_str()},
        {"sk-\x7f", unusable.c_str()},
    };
    for (const auto& c : cases) {
        llm::Client client({server.base_url(), c.token, "gpt-4o-mini", "none", std::nullopt});
        auto run = stream(client);
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.result.error().message(), c.message);
        // One side is a std::string, so this compares the text and not the pointers.
        if (c.message == unusable) {
            EXPECT_TRUE(error_of(run).starts_with("LLM request failed (network?): ")) << error_of(run);
        }
    }
    // A control character in the gateway key is refused the same way.
    llm::Client gateway({server.base_url(), "token", "gpt-4o-mini", "none", "key\r\nX: y"});
    auto run = stream(gateway);
    ASSERT_FALSE(run.result);
    // The third field marks the failure as one of a gateway connection, as opposed to the
    // learner's own key.
    EXPECT_EQ(run.result.error().message(), llm::learner_words({llm::FailureKind::KeyUnusable, 0, true}));
    EXPECT_TRUE(error_of(run).starts_with("LLM request failed (network?): ")) << error_of(run);
    // This covers the runs above together: the keys were refused before a request went out. It has
    // to stand before the tab case, which does send one.
    EXPECT_TRUE(server.requests().empty());

    // A tab is allowed.
    server.push(Reply::pieces({"ok"}));
    llm::Client tab({server.base_url(), "sk\ttab", "gpt-4o-mini", "none", std::nullopt});
    EXPECT_TRUE(stream(tab).result);
    // Index 0 is right because the refused keys left no request behind.
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer sk\ttab");
}

TEST(Stream, NoServerIsANetworkError) {
    // No server is started, so the connection itself fails and there is no HTTP status; the
    // expected failure therefore has status 0.
    llm::Client client({llmtest::address_without_server(), "k", "gpt-4o-mini", "none",
                        std::nullopt});
    auto run = stream(client);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().message(), llm::learner_words(local(llm::FailureKind::NoNetwork)));
    EXPECT_TRUE(error_of(run).starts_with("LLM request failed (network?): ")) << error_of(run);
}

TEST(Stream, ResendsOnceAfterAServerHiccup) {
    struct Case {
        int first;
        std::optional<int> second;  // nothing: the first is not resent
        bool succeeds;
        std::string error;
    };
    // The statuses 500, 502 and 503 are sent once more, 501 and 504 are not. Which answer is
    // reported depends on the second one: 503 followed by 503 keeps the first body, while 500
    // followed by 418 reports the second.
    const Case cases[] = {
        {503, 200, true, ""},
        {500, 200, true, ""},
        {502, 200, true, ""},
        {503, 503, false, "LLM HTTP 503: first body"},
        {500, 418, false, "LLM HTTP 418: second body"},
        {501, std::nullopt, false, "LLM HTTP 501: first body"},
        {504, std::nullopt, false, "LLM HTTP 504: first body"},
    };
    for (const auto& c : cases) {
        // A server for each case keeps the request count below free of other cases.
        llmtest::ChatServer server;
        server.push(Reply::status(c.first, "first body"));
        if (c.second) {
            if (*c.second == 200)
                server.push(Reply::pieces({"ok"}));
            else
                server.push(Reply::status(*c.second, "second body"));
        }
        llm::Client client(personal(server, "gpt-4o-mini"));
        auto run = stream(client);
        EXPECT_EQ(server.requests().size(), c.second ? 2u : 1u) << c.first;
        if (c.succeeds) {
            ASSERT_TRUE(run.result) << error_of(run);
            EXPECT_EQ(run.pieces, std::vector<std::string>{"ok"});
            // The client pauses before it sends again, and that wait is part of both times: they
            // run from the first request, not from the resend.
            EXPECT_GE(run.result->total_ms, 600.0);
            EXPECT_GE(run.result->first_delta_ms, 600.0);
            // The resend repeats the request byte for byte.
            EXPECT_EQ(server.requests()[0].body, server.requests()[1].body);
        } else {
            EXPECT_EQ(error_of(run), c.error) << c.first;
        }
    }
}

TEST(Stream, ResendWithoutAResponseKeepsTheFirst) {
    llmtest::ChatServer server;
    // The server answers once and then stops, so the resend finds nobody there. The 502 that did
    // arrive says more than a failed connection, and it is the one reported.
    server.push(Reply::status(502, "bad gateway").stop_server());
    llm::Client client(personal(server));
    auto run = stream(client);
    EXPECT_EQ(error_of(run), "LLM HTTP 502: bad gateway");
}

// The tutor may be silent for minutes before its first words, so a cancel
// ends the exchange in any phase: before the request, before the reply's
// head and while the body keeps still. Each is a stop, not a failure, within
// about a second (the transfer looks at the flag that often), long before
// the server would have gone on.
TEST(Stream, ACancelEndsTheExchangeInAnyPhase) {
    struct Case {
        const char* name;
        Reply reply;
        bool cancel_first;  // the flag is set before the call
    };
    // This gate stays shut for the whole call, so the third case can end by the cancel alone. It
    // is opened after the checks.
    auto words = std::make_shared<llmtest::Gate>();
    Case cases[] = {
        {"before the call", Reply::status(503, "busy"), true},
        {"waiting for the head", std::move(Reply::pieces({"late"}).head_after(4000ms)), false},
        {"waiting for the first words", std::move(Reply::stream().wait(words).piece("late").done()), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        llmtest::ChatServer server;
        server.push(std::move(c.reply));
        // A spare reply: if the client did send a second request after the cancel, "never" would
        // show up among the pieces and fail the test.
        server.push(Reply::pieces({"never"}));
        llm::Client client(personal(server));
        std::atomic<bool> cancel{c.cancel_first};
        std::thread canceller([&] {
            // For the preset flag there is nothing left to do. Otherwise the thread waits until
            // the server has the request, and 200 ms more, so that the cancel falls into the
            // silent phase and not before the request.
            if (c.cancel_first) return;
            while (server.requests().empty()) std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(200ms);
            cancel = true;
        });
        auto begin = std::chrono::steady_clock::now();
        auto run = stream(client, cancel);
        // The thread is joined before the first ASSERT. An ASSERT that fails returns from the
        // test, and destroying a thread that has not been joined ends the program.
        canceller.join();
        ASSERT_TRUE(run.result) << error_of(run);
        EXPECT_TRUE(run.result->cancelled);
        EXPECT_TRUE(run.pieces.empty());
        EXPECT_LE(server.requests().size(), 1u);
        // The limit lies below the 4000 ms that the second case waits for its head, so a client
        // that sat out the delay would fail.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 3500ms);
        if (std::string_view(c.name) == "waiting for the first words") words->open();  // the server may end
    }
}

TEST(Stream, FallsBackToTheDefaultModelWhenTheModelIsRefused) {
    struct Case {
        std::vector<Reply> replies;
        std::string model;
        std::optional<std::string> gateway;
        bool fallback;
        std::string error;  // empty: the fallback's stream is read
    };
    // The fallback needs three things: no gateway key, a model other than the default, and a
    // refusal of the model, which is a 404 with any body here or a 400 whose body says "does not
    // exist". The number of replies in a case is also the number of chat requests it must cause.
    std::vector<Case> cases;
    cases.push_back({{Reply::status(404, ""), Reply::pieces({"ok"})}, "gpt-6", std::nullopt, true, ""});
    cases.push_back({{Reply::status(400, R"({"error":"The model `x` does not exist"})"), Reply::pieces({"ok"})},
                     "x", std::nullopt, true, ""});
    // A plain text body works as well as JSON, so the words are looked for in the raw body.
    cases.push_back({{Reply::status(400, "does not exist"), Reply::pieces({"ok"})}, "x", std::nullopt, true, ""});
    // Resend and fallback can follow one another: the 500 is sent again, the 404 then refuses the
    // model, and the third request asks for the default one.
    cases.push_back({{Reply::status(500, "oops"), Reply::status(404, "gone"), Reply::pieces({"ok"})}, "x",
                     std::nullopt, true, ""});
    cases.push_back({{Reply::status(400, "bad temperature")}, "x", std::nullopt, false, "LLM HTTP 400: bad temperature"});
    cases.push_back({{Reply::status(400, "Model unknown")}, "x", std::nullopt, false, "LLM HTTP 400: Model unknown"});
    // The same 404 as in the first case, but the gateway key rules the fallback out.
    cases.push_back({{Reply::status(404, "")}, "x", "gw-key", false, "LLM HTTP 404: "});
    // The default model has nothing to fall back to, so the 404 is reported after one request.
    cases.push_back({{Reply::status(404, "no model")}, "gpt-4o-mini", std::nullopt, false, "LLM HTTP 404: no model"});
    // The fallback was sent and refused in its turn. Its own 429 is reported, not the 404 that led
    // to it.
    cases.push_back({{Reply::status(404, "nope"), Reply::status(429, "slow down")}, "x", std::nullopt, true,
                     "LLM HTTP 429: slow down"});
    for (auto& c : cases) {
        llmtest::ChatServer server;
        // A list without models: the client cannot tell what the server holds.
        server.answer_model_lists();
        size_t replies = c.replies.size();
        for (auto& r : c.replies) server.push(std::move(r));
        llm::Client client({server.base_url(), "sk", c.model, "high", c.gateway});
        auto run = stream(client);
        std::vector<llmtest::Recorded> requests;
        // The client may ask for the server's model list in between, so just the chat requests are
        // kept.
        for (auto& r : server.requests())
            if (r.method == "POST") requests.push_back(r);
        ASSERT_EQ(requests.size(), replies) << c.model << " " << c.error;
        if (c.error.empty()) {
            ASSERT_TRUE(run.result) << error_of(run);
            EXPECT_EQ(run.pieces, std::vector<std::string>{"ok"});
        } else {
            EXPECT_EQ(error_of(run), c.error);
        }
        // Checked for a failed fallback too, since its request went out all the same.
        if (c.fallback) {
            const auto& last = requests.back();
            auto body = last.json();
            EXPECT_EQ(body["model"], "gpt-4o-mini");
            EXPECT_EQ(body["temperature"], 0.30000001192092896);
            // The fallback body is built anew for the default model and not copied with another
            // name in it. A first request for gpt-6 carries the effort "high" and no temperature;
            // the fallback must have it the other way round, with the messages and token limit
            // unchanged.
            EXPECT_FALSE(body.contains("reasoning_effort"));
            EXPECT_EQ(body["messages"], requests.front().json()["messages"]);
            EXPECT_EQ(body["max_completion_tokens"], 800);
            EXPECT_EQ(last.path, "/v1/chat/completions");
            EXPECT_EQ(last.header("Authorization"), "Bearer sk");
            EXPECT_EQ(last.header("Accept"), "text/event-stream");
        }
    }
}

TEST(Stream, FallbackWithoutAResponseFails) {
    llmtest::ChatServer server;
    // The model is refused and the server is gone before the fallback arrives. Unlike a resend,
    // which keeps the first answer, a fallback without a response is reported as a failure of its
    // own.
    server.push(Reply::status(404, "").stop_server());
    llm::Client client(personal(server, "gpt-6"));
    auto run = stream(client);
    ASSERT_FALSE(run.result);
    EXPECT_TRUE(error_of(run).starts_with("LLM fallback request failed: ")) << error_of(run);
}

TEST(Stream, ErrorBodiesAreQuotedToTheirFirst300Characters) {
    std::string ascii(1000, 'a');
    std::string wide;
    for (int i = 0; i < 400; ++i) wide += "\xE0\xA4\x95";  // a Devanagari letter, three bytes
    std::string exact(300, 'b');
    struct Case {
        std::string body;
        std::string quoted;
    };
    // The limit counts characters, not bytes: 400 letters of three bytes are 1200 bytes, and the
    // quote keeps 300 of them, 900 bytes, without splitting one. A body of exactly 300 is quoted
    // whole, with nothing added. A body that is not UTF-8 is quoted as nothing, leaving just the
    // status.
    const Case cases[] = {{ascii, ascii.substr(0, 300)},
                          {wide, wide.substr(0, 900)},
                          {exact, exact},
                          {"short", "short"},
                          {"\xFF not text", ""}};
    llmtest::ChatServer server;
    llm::Client client(personal(server));
    for (const auto& c : cases) {
        // A 400 with these bodies causes neither a resend nor a fallback, so one reply per case is
        // enough and the server can be shared.
        server.push(Reply::status(400, c.body));
        auto run = stream(client);
        EXPECT_EQ(error_of(run), "LLM HTTP 400: " + c.quoted);
    }
}

TEST(Complete, TrimsTheWholeReply) {
    llmtest::ChatServer server;
    // Trimming applies to the joined text, not to the pieces: the space before "there" and the
    // newline after the comma are inside the reply and stay. The bytes \xC2\xA0 are a no-break
    // space, which has to be trimmed like an ordinary one.
    server.push(Reply::pieces({" \xC2\xA0Hello", " there,\n", "friend.", "\n"}));
    llm::Client client(personal(server));
    std::atomic<bool> cancel{false};
    auto text = client.complete(kMessages, 100, cancel, 0.3f);
    ASSERT_TRUE(text) << text.error().display();
    EXPECT_EQ(*text, "Hello there,\nfriend.");
}

TEST(Complete, ToldACutOffReplyFromAWholeOne) {
    llmtest::ChatServer server;
    // The first three replies carry the same text, so nothing but the flags can tell them apart:
    // one ends properly, one stops without "[DONE]", and one ends properly after the server
    // reported that the length limit was reached.
    server.push(Reply::pieces({"[1, 2"}));
    server.push(Reply::stream().piece("[1, 2"));
    server.push(Reply::stream().piece("[1, 2").event(R"({"choices":[{"delta":{},"finish_reason":"length"}]})").done());
    server.push(Reply::stream());
    llm::Client client(personal(server));
    std::atomic<bool> cancel{false};

    auto whole = client.complete_reply(kMessages, 100, cancel, 0.3f);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->finished);
    EXPECT_FALSE(whole->cut);
    auto unended = client.complete_reply(kMessages, 100, cancel, 0.3f);
    ASSERT_TRUE(unended);
    EXPECT_FALSE(unended->finished);
    EXPECT_EQ(unended->text, "[1, 2");
    auto cut = client.complete_reply(kMessages, 100, cancel, 0.3f);
    ASSERT_TRUE(cut);
    // The two flags are independent: finished says the stream came to its proper end, cut says the
    // model ran out of room. A caller that needs a whole reply has to look at both.
    EXPECT_TRUE(cut->finished);
    EXPECT_TRUE(cut->cut);
    EXPECT_EQ(cut->text, "[1, 2");
    // An empty reply is a failure, not a text.
    auto empty = client.complete(kMessages, 100, cancel, 0.3f);
    ASSERT_FALSE(empty);
}

TEST(Complete, ReturnsThePartialTextAfterACancel) {
    llmtest::ChatServer server;
    auto gate = std::make_shared<llmtest::Gate>();
    server.push(Reply::stream().piece(" partial ").wait(gate).piece("rest").done());
    llm::Client client(personal(server));
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        // Cancel once the first piece has had ample time to arrive, then let the server go on.
        while (server.requests().empty()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(300ms);
        // The flag is set before the gate opens. The other way round, "rest" could be read before
        // the cancel is seen and the text would no longer be "partial".
        cancel = true;
        gate->open();
    });
    auto reply = client.complete_reply(kMessages, 100, cancel, 0.3f);
    canceller.join();
    ASSERT_TRUE(reply);
    // The partial text is trimmed like a whole one: " partial " loses both spaces.
    EXPECT_EQ(reply->text, "partial");
    EXPECT_TRUE(reply->cancelled);
    EXPECT_FALSE(reply->finished);
}

TEST(Complete, ErrorsPassThrough) {
    llmtest::ChatServer server;
    // The one reply is meant for the second client. The blank token is refused before anything is
    // sent, so the 401 is still waiting when the second call comes.
    server.push(Reply::status(401, "bad key"));
    llm::Client blank({server.base_url(), " ", "gpt-4o-mini", "none", std::nullopt});
    llm::Client client(personal(server));
    std::atomic<bool> cancel{false};
    auto a = blank.complete(kMessages, 100, cancel, 0.3f);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().message(),
              "A tutor connection is needed to generate new explanations. Saved summaries can still play.");
    auto b = client.complete(kMessages, 100, cancel, 0.3f);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().message(), llm::learner_words({llm::FailureKind::KeyRefused, 401}));
    EXPECT_EQ(technical(b.error()), "LLM HTTP 401: bad key");
}

// Every kind of tutor failure through the real client against the loopback
// tutor: the learner is told what happened and what to do, in words of
// their own, and the technical account stays below them, for the logs.
TEST(Failures, EachKindReachesTheLearnerInItsOwnWords) {
    using llm::FailureKind;
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        std::optional<std::string> gateway;
        llm::Failure expected;
        std::string technical;  // how the account below the words begins
        bool no_server = false;
    };
    std::vector<Case> cases;
    // Failures behind a gateway are built here directly, because local() describes a connection
    // without one.
    const llm::Failure gateway_refused{FailureKind::KeyRefused, 401, true};
    const llm::Failure gateway_not_chat{FailureKind::NotChatServer, 404, true};
    cases.push_back({"refused key", {}, std::nullopt, local(FailureKind::KeyRefused, 401), "LLM HTTP 401: "});
    cases.back().replies.push_back(Reply::status(401, R"({"error":{"code":"invalid_api_key"}})"));
    cases.push_back({"expired sign-in", {}, "gw", gateway_refused, "LLM HTTP 401: "});
    cases.back().replies.push_back(Reply::status(401, "expired"));
    cases.push_back({"server error", {}, std::nullopt, local(FailureKind::ServerError, 503), "LLM HTTP 503: down"});
    cases.back().replies.push_back(Reply::status(503, "down"));
    // A 503 is sent once more, so this case needs two replies; the 429 below is not resent and
    // needs one.
    cases.back().replies.push_back(Reply::status(503, "down"));
    cases.push_back({"rate limit", {}, std::nullopt, local(FailureKind::ServerError, 429), "LLM HTTP 429: "});
    cases.back().replies.push_back(Reply::status(429, "quota"));
    // With a gateway key a 404 does not lead to the fallback model, so it is reported as a server
    // without a chat endpoint.
    cases.push_back({"no chat endpoint", {}, "gw", gateway_not_chat, "LLM HTTP 404: "});
    cases.back().replies.push_back(Reply::status(404, "<html>Not Found</html>", "text/html"));
    // The status is 200, so it is the content type that gives the page away. The expected failure
    // has no status, and the check for "(HTTP ...)" below is skipped.
    cases.push_back({"a web page", {}, std::nullopt, local(FailureKind::NotChatServer),
                     "reading LLM stream: the reply is text/html, not an event stream"});
    cases.back().replies.push_back(Reply::status(200, "<html><body>Welcome</body></html>\n", "text/html"));
    cases.push_back({"dropped stream", {}, std::nullopt, local(FailureKind::Dropped), "reading LLM stream: "});
    cases.back().replies.push_back(Reply::stream().piece("Half an ans").cut());
    cases.push_back({"no network", {}, std::nullopt, local(FailureKind::NoNetwork),
                     "LLM request failed (network?): ", true});

    // These are searched as plain substrings with their case, so "port" also matches inside
    // "support" or "important". New wording for the learner has to avoid such words or this list
    // has to change with it.
    const char* const technical_words[] = {"LLM", "curl", "Recv failure", "reading", "Failed to connect",
                                           "refused", "reset by peer", "port"};
    for (auto& c : cases) {
        llmtest::ChatServer server;
        for (auto& reply : c.replies) server.push(std::move(reply));
        const std::string base =
            c.no_server ? llmtest::address_without_server() : server.base_url();
        llm::Client client({base, "sk-test", "gpt-4o-mini", "none", c.gateway});
        auto run = stream(client);
        ASSERT_FALSE(run.result) << c.name;
        const common::Error& error = run.result.error();
        const std::string words = llm::learner_words(c.expected);
        EXPECT_EQ(error.message(), words) << c.name;
        // The shown text equals the message, so the private causes have not been added to it.
        EXPECT_EQ(error.shown(), words) << c.name;
        // Just the beginning is compared, because the rest can be the transport's own text, which
        // differs between systems.
        EXPECT_TRUE(technical(error).starts_with(c.technical)) << c.name << ": " << technical(error);
        for (const char* technical_word : technical_words)
            EXPECT_EQ(words.find(technical_word), std::string::npos) << c.name << ": " << words;
        // The status stays in the words: the page asks for a fresh sign-in on "HTTP 401".
        if (c.expected.status != 0) {
            EXPECT_NE(words.find(fmt::format("(HTTP {})", c.expected.status)), std::string::npos) << words;
        }
    }
}

// The client's time limits are a minute and more; the same transport
// failure comes from an agent with a short one.
TEST(Failures, ATimeLimitIsATimeOut) {
    llmtest::ChatServer server;
    auto gate = std::make_shared<llmtest::Gate>();
    server.push(Reply::stream().piece("slow").wait(gate).done());
    // The limit applies to the body. The head and "slow" arrive at once, then the gate holds the
    // server back for longer than 300 ms, so send succeeds and read_all is the call that fails.
    common::http::Agent agent({.body_timeout = 300ms});
    common::http::Request request;
    request.method = "POST";
    request.url = server.base_url() + "/chat/completions";
    auto response = agent.send(request);
    ASSERT_TRUE(response) << response.error().display();
    auto body = response->read_all();
    // The gate is opened before the ASSERT, so the server is not left waiting if the test returns
    // there.
    gate->open();
    ASSERT_FALSE(body);
    const llm::Failure failure = llm::transport_failure(body.error(), false);
    EXPECT_EQ(failure.kind, llm::FailureKind::TimedOut);
    // The wording is written out here instead of being taken from learner_words on both sides, so
    // a change to that text has to be made here too.
    EXPECT_EQ(llm::learner_words(failure), "The tutor took too long to answer. Check your internet connection, or wait a moment");
}

}  // namespace stream_test
