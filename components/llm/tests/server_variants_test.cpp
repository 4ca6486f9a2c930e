// The tutor client against each way the servers learners run answer it
// (llmtest/server_variants.h): what reaches the handler, how the reply is
// marked, and what the learner is told.
#include <gtest/gtest.h>

#include <map>

#include "llm/client.h"
#include "llmtest/server_variants.h"

namespace server_variants_test {

using llm::FailureKind;

// Words that only the failure of that kind says.
const std::map<FailureKind, std::string> kSignature = {
    {FailureKind::ModelNotOffered, "has no model"}, {FailureKind::PromptTooLong, "too long for the model"},
    {FailureKind::ReplyFailed, "broke off its reply"}, {FailureKind::EmptyReply, "empty reply"},
    {FailureKind::TimedOut, "took too long"},        {FailureKind::NoNetwork, "could not reach"},
};

// The variants share one test body, so an ASSERT that fails returns from the test and the variants
// after it do not run; the trace names the one that failed.
TEST(ServerVariants, EachEndsAsTheLearnerNeeds) {
    for (llmtest::Variant& v : llmtest::server_variants()) {
        SCOPED_TRACE(v.name);
        llmtest::ChatServer server;
        if (v.held) llmtest::hold_only(server, *v.held);
        // The replies are moved out of the variant, so v.replies must not be read again below this
        // loop.
        for (llmtest::Reply& reply : v.replies) server.push(std::move(reply));
        const std::string base = v.not_running ? llmtest::address_without_server() : server.base_url();
        llm::Config config{base, "sk-test", v.model, "none", std::nullopt};
        if (v.limits) config.limits = *v.limits;
        llm::Client client(config);

        std::string handed;
        std::atomic<bool> cancel{false};
        auto result = client.stream_completion({llm::Message::user("Teach page 5.")}, 800, cancel, 0.3f,
                                               [&](std::string_view piece) {
                                                   handed += piece;
                                                   return true;
                                               });
        const llmtest::Outcome& expected = v.expected;
        EXPECT_EQ(handed, expected.handed);
        std::string words;
        // A failure is recognised by its signature words. kSignature.at throws for a kind without
        // an entry, so a variant that expects a new kind needs one there first.
        if (expected.failure) {
            ASSERT_FALSE(result) << "handed: " << handed;
            words = result.error().shown();
            EXPECT_NE(words.find(kSignature.at(*expected.failure)), std::string::npos) << words;
        } else {
            ASSERT_TRUE(result) << result.error().display();
            EXPECT_EQ(result->cut, expected.cut);
            // Taking the notice also clears it, so its text is kept here for the word checks below
            // and a second take must find nothing. Without a notice the text is empty, and a part
            // listed in expected.words would then fail.
            words = client.take_model_notice().value_or("");
            EXPECT_FALSE(client.take_model_notice()) << "a notice is given once";
        }
        for (const std::string& part : expected.words) EXPECT_NE(words.find(part), std::string::npos) << words;
        for (const std::string& part : expected.never) EXPECT_EQ(words.find(part), std::string::npos) << words;

        // The server may also have recorded requests that are not chats, so just the POSTs count
        // here.
        std::vector<llmtest::Recorded> chats;
        for (const llmtest::Recorded& r : server.requests())
            if (r.method == "POST") chats.push_back(r);
        if (expected.chat_requests) {
            EXPECT_EQ(chats.size(), *expected.chat_requests);
        }
        if (expected.last_model) {
            ASSERT_FALSE(chats.empty());
            EXPECT_EQ(llmtest::requested_model(chats.back()), *expected.last_model);
            // A fallback to gpt-4o-mini leaves the client's own model as configured, while another
            // substitute is adopted. With v.model "a", a last request for "gpt-4o-mini" expects
            // "a", and one for "b" expects "b".
            EXPECT_EQ(client.model(), *expected.last_model == "gpt-4o-mini" ? v.model : *expected.last_model);
        }
    }
}

}  // namespace server_variants_test
