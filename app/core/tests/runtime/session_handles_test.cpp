// The commands that gather their own inputs reach a real session's library
// store, narration pipeline and tutor client: a document imported on the
// shared store is read back under the library lock, and a study tool asks
// the session's tutor (a loopback chat server).
#include <cstdlib>
#include <fstream>
#include <string>

#include "llmtest/chat_server.h"
#include "runtime_commands_fixture.h"

namespace session_handles_test {

constexpr const char* kStarted = R"({"ok":"Models warmed. Import a PDF or text file to begin."})";

class SessionHandles : public RuntimeCommands {
protected:
    void SetUp() override {
        RuntimeCommands::SetUp();
        tutor_.answer_model_lists();
        setenv("OPENAI_BASE_URL", tutor_.base_url().c_str(), 1);
        setenv("OPENAI_API_KEY", "sk-test", 1);
    }
    void TearDown() override {
        RuntimeCommands::TearDown();
        unsetenv("OPENAI_BASE_URL");
        unsetenv("OPENAI_API_KEY");
    }

    llmtest::ChatServer tutor_;
};

TEST_F(SessionHandles, LibraryPipelineAndTutorAreTheSessionsOwn) {
    ASSERT_EQ(page_text("start_runtime"), kStarted);

    const auto document = data_ / "osmosis.txt";
    std::ofstream(document) << "Osmosis is the diffusion of water through a membrane.\n";
    const std::string imported = page_text("import_document", {{"path", document.string()}});
    ASSERT_TRUE(imported.starts_with(R"({"ok":)")) << imported;
    const auto book_id = commands::Json::parse(imported)["ok"].get<std::int64_t>();

    EXPECT_EQ(page_text("source_pages", {{"bookId", book_id}, {"startPage", 1}, {"endPage", 1}}),
              R"({"ok":[{"page":1,"text":"Osmosis is the diffusion of water through a membrane."}]})");

    const std::string question = "What moves through the membrane?";
    tutor_.push_for(question, llmtest::Reply::pieces({"Water ", "moves through it."}));
    EXPECT_EQ(page_text("answer_exercise", {{"bookId", book_id}, {"page", 1}, {"question", question}}),
              R"({"ok":"Water moves through it."})");
    bool asked = false;
    for (const auto& request : tutor_.requests())
        if (request.method == "POST" && request.body.find(question) != std::string::npos)
            asked = request.header("Authorization") == "Bearer sk-test";
    EXPECT_TRUE(asked);
}

}  // namespace session_handles_test
