// Chunk reading, URLs, the token and the warm-up request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "llm/client.h"
#include "llm/failure.h"
#include "llmtest/chat_server.h"

namespace client_test {

using llmtest::Reply;

TEST(Chunk, ReadsTheListedMembersAndIgnoresTheRest) {
    auto chunk = llm::Chunk::parse(
        R"({"id":"c1","id":"dup ok","model":"m","choices":[{"index":0,"delta":{"role":"assistant","content":"Hi \u00e9\n"},"finish_reason":null},{"delta":{}},{}],)"
        R"("usage":{"prompt_tokens":120,"prompt_tokens_details":{"cached_tokens":64,"x":[1,{"y":null}]},"completion_tokens":-3.5}} )"
        "\r\n\t");
    ASSERT_TRUE(chunk);
    ASSERT_EQ(chunk->choices.size(), 3u);
    EXPECT_EQ(chunk->choices[0].delta.content, "Hi \xC3\xA9\n");
    EXPECT_EQ(chunk->choices[1].delta.content, std::nullopt);
    EXPECT_EQ(chunk->choices[2].delta.content, std::nullopt);
    ASSERT_TRUE(chunk->usage);
    EXPECT_EQ(chunk->usage->prompt_tokens, 120u);
    EXPECT_EQ(chunk->usage->prompt_tokens_details->cached_tokens, 64u);
}

TEST(Chunk, MissingAndNullMembers) {
    struct Case {
        const char* json;
        llm::Chunk expected;
    };
    const Case cases[] = {
        {"{}", {}},
        {R"({"usage":null})", {}},
        {R"({"choices":[],"usage":{}})", {{}, llm::Usage{}}},
        {R"({"choices":[{"delta":{"content":null}}]})", {{llm::Choice{}}, std::nullopt}},
        {R"({"usage":{"prompt_tokens":null,"prompt_tokens_details":null}})", {{}, llm::Usage{}}},
        {R"({"usage":{"prompt_tokens_details":{"cached_tokens":null}}})",
         {{}, llm::Usage{std::nullopt, llm::PromptDetails{}}}},
        {R"({"usage":{"prompt_tokens":18446744073709551615}})",
         {{}, llm::Usage{18446744073709551615ull, std::nullopt}}},
    };
    for (const auto& c : cases) {
        auto chunk = llm::Chunk::parse(c.json);
        ASSERT_TRUE(chunk) << c.json;
        EXPECT_EQ(*chunk, c.expected) << c.json;
    }
}

TEST(Chunk, InvalidAsAWhole) {
    const char* cases[] = {
        R"({"choices":null})",
        R"({"choices":{}})",
        R"({"choices":[null]})",
        R"({"choices":[{"delta":null}]})",
        R"({"choices":[{"delta":"text"}]})",
        R"({"choices":[{"delta":{"content":5}}]})",
        R"({"choices":[{"delta":{"content":"a","content":"b"}}]})",
        R"({"choices":[],"choices":[]})",
        R"({"usage":{},"usage":{}})",
        R"({"usage":{"prompt_tokens":1.5}})",
        R"({"usage":{"prompt_tokens":1.0}})",
        R"({"usage":{"prompt_tokens":1e2}})",
        R"({"usage":{"prompt_tokens":-1}})",
        R"({"usage":{"prompt_tokens":18446744073709551616}})",
        R"({"usage":{"prompt_tokens":"12"}})",
        R"({"usage":{"prompt_tokens_details":{"cached_tokens":2,"cached_tokens":3}}})",
        R"({"usage":5})",
        R"({"choices":[{"delta":{"content":"a"}}]} x)",
        R"({"choices":[]}{})",
        R"({"choices":[{"delta":{"content":"a"}})",
        R"([])",
        R"("text")",
        "",
        R"({"choices":[{"delta":{"content":"\ud800"}}]})",
    };
    for (const char* c : cases) EXPECT_FALSE(llm::Chunk::parse(c)) << c;
}

// Finish reasons and errors are read leniently: they only ever end a reply.
TEST(Chunk, FinishReasonsAndErrors) {
    struct Case {
        const char* json;
        std::optional<std::string> finish_reason;
        std::optional<std::string> error;  // the message of an error
    };
    const Case cases[] = {
        {R"({"choices":[{"delta":{},"finish_reason":"length"}]})", "length", std::nullopt},
        {R"({"choices":[{"delta":{},"finish_reason":null}]})", std::nullopt, std::nullopt},
        {R"({"choices":[{"delta":{},"finish_reason":7}]})", std::nullopt, std::nullopt},
        {R"({"error":{"message":"overloaded","code":502}})", std::nullopt, "overloaded"},
        {R"({"error":"model crashed"})", std::nullopt, "model crashed"},
        {R"({"error":{"code":500}})", std::nullopt, ""},
        {R"({"error":[1,2]})", std::nullopt, ""},
        {R"({"error":null})", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto chunk = llm::Chunk::parse(c.json);
        ASSERT_TRUE(chunk) << c.json;
        EXPECT_EQ(chunk->choices.empty() ? std::nullopt : chunk->choices[0].finish_reason, c.finish_reason) << c.json;
        EXPECT_EQ(chunk->error ? std::optional(chunk->error->message) : std::nullopt, c.error) << c.json;
    }
    EXPECT_FALSE(llm::Chunk::parse(R"({"choices":[{"delta":{},"finish_reason":"a","finish_reason":"b"}]})"));
}

TEST(Message, JsonListsContentBeforeRole) {
    nlohmann::json j = llm::Message::user("Why?");
    EXPECT_EQ(j.dump(), R"({"content":"Why?","role":"user"})");
    EXPECT_EQ(j.get<llm::Message>(), llm::Message::user("Why?"));
    EXPECT_EQ(llm::Message::system("s").role, "system");
}

TEST(Client, UrlJoinsThePathToTheBase) {
    struct Case {
        const char* base;
        const char* path;
        const char* url;
    };
    const Case cases[] = {
        {"https://api.example.com/v1", "models", "https://api.example.com/v1/models"},
        {"https://api.example.com/v1/", "models", "https://api.example.com/v1/models"},
        {"https://api.example.com/v1///", "chat/completions", "https://api.example.com/v1/chat/completions"},
        {"https://api.example.com/v1", "/models", "https://api.example.com/v1//models"},
        {"https://x.test/functions/v1/tutor", "models", "https://x.test/functions/v1/tutor/models"},
    };
    for (const auto& c : cases) {
        llm::Client client({c.base, "k", "m", "none", std::nullopt});
        EXPECT_EQ(client.url(c.path), c.url);
    }
}

TEST(Client, PersonalBaseUrlFollowsTheEnvironment) {
    unsetenv("OPENAI_BASE_URL");
    EXPECT_EQ(llm::personal_base_url(), "https://api.openai.com/v1");
    setenv("OPENAI_BASE_URL", "  ", 1);
    EXPECT_EQ(llm::personal_base_url(), "https://api.openai.com/v1");
    setenv("OPENAI_BASE_URL", "http://127.0.0.1:8080/v1", 1);
    EXPECT_EQ(llm::personal_base_url(), "http://127.0.0.1:8080/v1");
    unsetenv("OPENAI_BASE_URL");
}

TEST(Client, PersonalModelFollowsTheEnvironment) {
    unsetenv("OPENAI_MODEL");
    EXPECT_EQ(llm::personal_model(), "gpt-4o-mini");
    setenv("OPENAI_MODEL", " \t", 1);
    EXPECT_EQ(llm::personal_model(), "gpt-4o-mini");
    setenv("OPENAI_MODEL", " llama3.2 ", 1);
    EXPECT_EQ(llm::personal_model(), "llama3.2");
    unsetenv("OPENAI_MODEL");
}

TEST(Client, WhereTheServerIs) {
    using llm::ServerPlace;
    struct Case {
        const char* base;
        ServerPlace place;
    };
    const Case cases[] = {
        {"http://127.0.0.1:11434/v1", ServerPlace::ThisComputer},
        {"http://localhost:1234/v1", ServerPlace::ThisComputer},
        {"http://LOCALHOST/v1", ServerPlace::ThisComputer},
        {"http://[::1]:8080/v1", ServerPlace::ThisComputer},
        {"http://user:secret@127.0.0.2:8000", ServerPlace::ThisComputer},
        {"http://192.168.1.20:11434/v1", ServerPlace::LocalNetwork},
        {"http://10.0.0.5/v1", ServerPlace::LocalNetwork},
        {"http://172.20.0.3:8000/v1", ServerPlace::LocalNetwork},
        {"http://172.32.0.3:8000/v1", ServerPlace::Internet},
        {"http://gpu-box:8080/v1", ServerPlace::LocalNetwork},
        {"http://studio.local:1234/v1", ServerPlace::LocalNetwork},
        {"http://[fd00::12]:8080/v1", ServerPlace::LocalNetwork},
        {"https://api.openai.com/v1", ServerPlace::Internet},
        {"https://openrouter.ai/api/v1", ServerPlace::Internet},
        {"https://127.0.0.1.example.com/v1", ServerPlace::Internet},
        {"http://[2001:db8::1]/v1", ServerPlace::Internet},
    };
    for (const auto& c : cases) EXPECT_EQ(llm::server_place(c.base), c.place) << c.base;
}

TEST(Warm, SendsOneAuthenticatedGetOfModels) {
    llmtest::ChatServer server;
    server.push(Reply::status(200, R"({"data":[]})"));
    server.push(Reply::status(200, R"({"data":[]})"));
    llm::Client personal({server.base_url("/v1/"), " sk-spaced ", "gpt-4o-mini", "none", std::nullopt});
    llm::Client gateway({server.base_url("/functions/v1/tutor"), "tok", "gpt-4o-mini", "none", "anon"});
    auto ms = personal.warm();
    ASSERT_TRUE(ms) << ms.error().display();
    EXPECT_GT(*ms, 0.0);
    ASSERT_TRUE(gateway.warm());

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/v1/models");
    // Sent unchanged; the server's parser drops the trailing white space.
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer  sk-spaced");
    EXPECT_FALSE(requests[0].header("apikey"));
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].path, "/functions/v1/tutor/models");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok");
    EXPECT_EQ(requests[1].header("apikey"), "anon");
}

TEST(Warm, OnlyA401IsAnError) {
    llmtest::ChatServer server;
    llm::Client client({server.base_url(), "k", "gpt-4o-mini", "none", std::nullopt});
    for (int status : {403, 404, 500, 503}) {
        server.push(Reply::status(status, "whatever"));
        auto ms = client.warm();
        EXPECT_TRUE(ms) << status;
    }
    server.push(Reply::status(401, "no"));
    auto rejected = client.warm();
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error().display(), "API key rejected (401)");
}

TEST(Warm, FailuresBeforeAResponse) {
    llmtest::ChatServer server;
    llm::Client blank({server.base_url(), "  \t", "gpt-4o-mini", "none", std::nullopt});
    auto a = blank.warm();
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().display(), "A tutor connection is needed to generate new explanations.");
    EXPECT_TRUE(server.requests().empty());

    server.push(Reply::status(200, "{}").stop_server());
    llm::Client client({server.base_url(), "k", "gpt-4o-mini", "none", std::nullopt});
    ASSERT_TRUE(client.warm());
    auto b = client.warm();  // nothing listens any more
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().message(), "warming LLM connection");
    EXPECT_NE(b.error().cause(), nullptr);
}

// The warm-up's model list settles the model and says so once; a gateway,
// an empty list and a list that holds the model change nothing.
TEST(Warm, ChecksTheChosenModelAgainstTheServersList) {
    struct Case {
        const char* name;
        std::string model;
        std::optional<std::string> gateway;
        std::string list;
        std::string model_after;
        std::string notice;  // a part of it; empty: none
    };
    const Case cases[] = {
        {"one model", "gpt-4o-mini", std::nullopt, R"({"data":[{"id":"llama3.2:latest"}]})", "llama3.2:latest",
         "offers only the model \"llama3.2:latest\", so Quorindel uses it instead of \"gpt-4o-mini\"."},
        {"several", "gpt-4o-mini", std::nullopt, R"({"data":[{"id":"a"},{"id":"b"}]})", "gpt-4o-mini",
         "does not offer the model \"gpt-4o-mini\". It offers \"a\" and \"b\". Enter one of them"},
        {"offered", "llama3.2", std::nullopt, R"({"data":[{"id":"mistral"},{"id":"llama3.2:latest"}]})", "llama3.2", ""},
        {"empty list", "gpt-4o-mini", std::nullopt, R"({"data":[]})", "gpt-4o-mini", ""},
        {"no list", "gpt-4o-mini", std::nullopt, R"(<html>models</html>)", "gpt-4o-mini", ""},
        {"gateway", "gpt-4o-mini", "anon", R"({"data":[{"id":"other"}]})", "gpt-4o-mini", ""},
    };
    for (const auto& c : cases) {
        llmtest::ChatServer server;
        server.push(Reply::status(200, c.list));
        server.push(Reply::status(200, c.list));
        llm::Client client({server.base_url(), "k", c.model, "none", c.gateway});
        ASSERT_TRUE(client.warm()) << c.name;
        EXPECT_EQ(client.model(), c.model_after) << c.name;
        auto notice = client.take_model_notice();
        if (c.notice.empty()) {
            EXPECT_FALSE(notice) << c.name << ": " << notice.value_or("");
        } else {
            ASSERT_TRUE(notice) << c.name;
            EXPECT_NE(notice->find(c.notice), std::string::npos) << *notice;
        }
        // Said once: a later warm-up is quiet.
        ASSERT_TRUE(client.warm());
        EXPECT_FALSE(client.take_model_notice()) << c.name;
    }
}

TEST(Warm, AModelChosenLaterIsCheckedAgain) {
    llmtest::ChatServer server;
    const std::string list = R"({"data":[{"id":"llama3.2"},{"id":"qwen2.5"}]})";
    for (int i = 0; i < 4; ++i) server.push(Reply::status(200, list));
    llm::Client client({server.base_url(), "k", "llama3.2", "none", std::nullopt});
    ASSERT_TRUE(client.warm());
    EXPECT_FALSE(client.take_model_notice());
    client.set_model("gemma");
    EXPECT_EQ(client.model(), "gemma");
    ASSERT_TRUE(client.warm());
    EXPECT_NE(client.take_model_notice().value_or("").find("does not offer the model \"gemma\""), std::string::npos);
    // Chosen again, it is not said again.
    client.set_model("gemma");
    ASSERT_TRUE(client.warm());
    EXPECT_FALSE(client.take_model_notice());
    client.set_model("qwen2.5");
    ASSERT_TRUE(client.warm());
    EXPECT_FALSE(client.take_model_notice());
}

TEST(Warm, LeavesTheConnectionOpenForTheNextRequest) {
    llmtest::ChatServer server;
    server.push(Reply::status(200, R"({"data":[]})"));
    server.push(Reply::pieces({"hi"}));
    server.push(Reply::pieces({"again"}));
    llm::Client client({server.base_url(), "k", "gpt-4o-mini", "none", std::nullopt});
    ASSERT_TRUE(client.warm());
    std::atomic<bool> cancel{false};
    ASSERT_TRUE(client.complete({llm::Message::user("q")}, 10, cancel, 0.3f));
    // A stream read up to "[DONE]" hands its connection back too.
    ASSERT_TRUE(client.complete({llm::Message::user("q")}, 10, cancel, 0.3f));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
    EXPECT_EQ(requests[1].remote_port, requests[2].remote_port);
}

TEST(Client, NewTokenAppliesToLaterRequests) {
    llmtest::ChatServer server;
    server.push(Reply::status(200, "{}"));
    server.push(Reply::status(200, "{}"));
    llm::Client client({server.base_url(), "old", "gpt-4o-mini", "none", "anon"});
    ASSERT_TRUE(client.warm());
    ASSERT_TRUE(client.set_access_token(" new\t"));
    ASSERT_TRUE(client.warm());
    auto requests = server.requests();
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer old");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer  new");
}

}  // namespace client_test
