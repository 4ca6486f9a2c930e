// The diagram and figure commands through the dispatcher, over a real
// library file in a test study session: the local scan and the listings,
// the figure folder beside the library, generated PDFs rendered by the real
// page renderer, and `study_figure` against a loopback https image archive.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>

#include "commands/command_call.h"
#include "commands/common/dispatcher.h"
#include "common/sha256.h"
#include "fixtures/loopback_server.h"
#include "fixtures/temp_dir.h"
#include "library_session.h"
#include "pdf_fixtures/pdf_fixtures.h"
#include "figures/figure_services.h"
#include "figures/web_figure_names.h"
#include "test_app.h"

namespace figure_commands_test {

namespace fs = std::filesystem;
using commands::Json;
using namespace std::chrono_literals;
using test_support::TempDir;

constexpr const char* kEquationPage = "Velocity after time t:\nv = u + at";
constexpr const char* kEquationSpec = R"({"source":"local","tex":"v = u + at","type":"equation"})";

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

int count_rows(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

// A session whose library file is reported without a folder.
class RootedSession : public LibrarySession {
public:
    using LibrarySession::LibrarySession;
    std::filesystem::path database_path() const override { return "/"; }
};

class FigureCommands : public ::testing::Test {
protected:
    TempDir dir{"qd-figure-commands"};
    fs::path database = dir.path() / "study.sqlite3";
    AppState app_state;
    ModelsState models;
    commands::Env env{nullptr, &app_state, &models};
    LibrarySession* session = nullptr;
    int imports = 0;

    template <class Session = LibrarySession>
    LibrarySession& start() {
        auto owned = std::make_unique<Session>(database);
        session = owned.get();
        app_state.runtime.lock().session() = std::move(owned);
        return *session;
    }
    store::Store& store() { return session->store(); }

    // A book whose source copy has the given file name ending.
    std::int64_t import(const std::string& title, const std::vector<std::string>& pages,
                        const std::string& extension = "pdf", const std::string& bytes = "") {
        std::string content = bytes.empty() ? "source " + std::to_string(++imports) + " of " + title : bytes;
        fs::path copy = dir.path() / "downloaded_sources" / (common::sha256_hex(content) + "." + extension);
        write_file(copy, content);
        auto id = store().import_book(title, copy.string(), extension == "md" ? "txt" : "pdf", pages, {});
        EXPECT_TRUE(id) << id.error().display();
        return id.value_or(0);
    }

    Json call(std::string name, Json args = Json::object()) {
        return test_support::reply_json(env, std::move(name), std::move(args), test_support::kPageRenderLimit);
    }
    std::string error_of(std::string name, Json args = Json::object()) {
        return test_support::error_text(call(std::move(name), std::move(args)));
    }
    Json page_diagrams(std::int64_t book, std::int64_t first, std::int64_t last) {
        return call("page_diagrams", {{"bookId", book}, {"startPage", first}, {"endPage", last}});
    }
    // "{page} {source} {spec}" per listed diagram.
    std::vector<std::string> listed(const Json& reply) {
        std::vector<std::string> out;
        if (!reply.is_array()) return {"not a list: " + reply.dump()};
        for (const Json& d : reply)
            out.push_back(std::to_string(d["page"].get<int>()) + " " + d["source"].get<std::string>() + " " +
                          d["spec"].dump());
        return out;
    }
};

TEST_F(FigureCommands, WithoutASessionOrWithAPoisonedLibrary) {
    const std::vector<std::pair<const char*, Json>> calls = {
        {"page_diagrams", {{"bookId", 1}, {"startPage", 1}, {"endPage", 2}}},
        {"answer_diagrams", {{"bookId", 1}, {"startPage", 1}, {"endPage", 2}}},
        {"delete_answer_diagram", {{"bookId", 1}, {"id", 1}}},
        {"page_figures", {{"bookId", 1}, {"page", 1}}},
        {"original_pdf_page", {{"bookId", 1}, {"page", 1}}},
    };
    for (const auto& [command, args] : calls) EXPECT_EQ(error_of(command, args), "Start the runtime first.") << command;
    EXPECT_EQ(error_of("page_figures", {{"bookId", 1}}),
              "invalid args `page` for command `page_figures`: command page_figures missing required key page");

    start().poisoned = true;
    for (const auto& [command, args] : calls) EXPECT_EQ(error_of(command, args), "Library lock failed") << command;
}

TEST_F(FigureCommands, PageDiagramsScanAtMostSixtyOnePagesOnce) {
    start();
    std::vector<std::string> pages(500, "A page without any diagram.");
    pages[1] = kEquationPage;   // page 2
    pages[60] = kEquationPage;  // page 61
    pages[61] = kEquationPage;  // page 62, past the cap
    const std::int64_t book = import("Physics", pages);

    Json first = page_diagrams(book, 1, 500);
    EXPECT_EQ(listed(first), (std::vector<std::string>{std::string("2 local ") + kEquationSpec,
                                                       std::string("61 local ") + kEquationSpec}));
    EXPECT_EQ(first[0]["sentence_index"], nullptr);
    EXPECT_EQ(first[0]["anchor"], nullptr);
    // Every page looked at is marked scanned, a page without diagrams too; none past the cap.
    EXPECT_EQ(count_rows(database, "SELECT COUNT(*) FROM page_diagram_scan WHERE version=2"), 61);
    EXPECT_EQ(store().local_diagram_version(book, 62).value(), std::nullopt);

    // A second call derives nothing: a changed page text is not scanned again.
    const std::int64_t page_3 = store().pages_in_range(book, 3, 3).value().at(0).id;
    ASSERT_TRUE(store().update_page_text(page_3, kEquationPage));
    EXPECT_EQ(listed(page_diagrams(book, 1, 500)), listed(first));

    // A page scanned by an older scanner is scanned again.
    ASSERT_TRUE(store().save_local_diagrams(book, 3, 1, {}));
    EXPECT_EQ(listed(page_diagrams(book, 3, 3)), (std::vector<std::string>{std::string("3 local ") + kEquationSpec}));

    EXPECT_EQ(page_diagrams(book, 5, 4), Json::array());
}

TEST_F(FigureCommands, ScriptDiagramsFollowTheStudyStyleInEveryLanguage) {
    start();
    const std::string flow_a = R"({"type":"flow","steps":["Read","Write"]})";
    const std::string flow_b = R"({"type":"flow","steps":["Plan","Do","Check"]})";
    for (const char* language : {"en", "hi"}) {
        SCOPED_TRACE(language);
        const std::int64_t book = import(std::string("Book ") + language, {"Plain words.", "More plain words."});
        ASSERT_TRUE(store().set_book_language(book, language));
        ASSERT_TRUE(store().save_script_diagram(book, 1, "detailed_page_v1", 2, "the anchor", flow_a));
        ASSERT_TRUE(store().save_script_diagram(book, 1, "exam", 0, std::nullopt, flow_b));

        ASSERT_TRUE(store().set_mode(book, "detailed_page_v1"));
        Json detailed = page_diagrams(book, 1, 2);
        ASSERT_EQ(detailed.size(), 1u) << detailed.dump();
        EXPECT_EQ(detailed[0]["source"], "script");
        EXPECT_EQ(detailed[0]["sentence_index"], 2);
        EXPECT_EQ(detailed[0]["anchor"], "the anchor");
        EXPECT_EQ(detailed[0]["spec"]["steps"], Json::parse(R"(["Read","Write"])"));

        ASSERT_TRUE(store().set_mode(book, "exam"));
        Json exam = page_diagrams(book, 1, 2);
        ASSERT_EQ(exam.size(), 1u) << exam.dump();
        EXPECT_EQ(exam[0]["spec"]["steps"].size(), 3u);

        ASSERT_TRUE(store().set_mode(book, "detailed_page_v1"));
        EXPECT_EQ(page_diagrams(book, 1, 2), detailed);
    }
}

TEST_F(FigureCommands, InvalidStoredSpecsAreLeftOutOfBothLists) {
    start();
    const std::int64_t book = import("Biology", {"Plain words.", "More plain words."});
    const std::int64_t other = import("Chemistry", {"Plain words."});
    ASSERT_TRUE(store().set_mode(book, "exam"));
    // Script rows: one valid with a "source" of another type, one not JSON, one not a diagram.
    ASSERT_TRUE(store().save_script_diagram(book, 1, "exam", 0, std::nullopt,
                                            R"({"type":"flow","steps":["A","B"],"source":7})"));
    ASSERT_TRUE(store().save_script_diagram(book, 2, "exam", 0, std::nullopt, R"({"type":"flow","steps":)"));
    ASSERT_TRUE(store().save_local_diagrams(book, 1, 2, {R"({"type":"no such kind"})", "[[[["}));
    ASSERT_TRUE(store().save_local_diagrams(book, 2, 2, {R"({"type":"equation","tex":"a = b","source":"local"})"}));
    EXPECT_EQ(listed(page_diagrams(book, 1, 2)),
              (std::vector<std::string>{R"(1 script {"source":7,"steps":["A","B"],"type":"flowchart"})",
                                        R"(2 local {"source":"local","tex":"a = b","type":"equation"})"}));

    auto saved = [&](std::int64_t in_book, std::int64_t page, const std::string& spec) {
        return store().save_answer_diagram(in_book, page, "Why?", "Because.", std::nullopt, spec).value();
    };
    const std::int64_t kept = saved(book, 1, R"({"type":"flow","steps":["X","Y"]})");
    saved(book, 1, "not json");
    saved(book, 2, R"({"type":"flow"})");
    const std::int64_t later = saved(book, 2, R"({"type":"equation","tex":"E = mc^2"})");
    const std::int64_t elsewhere = saved(other, 1, R"({"type":"equation","tex":"x = 1"})");
    Json answers = call("answer_diagrams", {{"bookId", book}, {"startPage", 1}, {"endPage", 9}});
    ASSERT_EQ(answers.size(), 2u) << answers.dump();
    EXPECT_EQ(answers[0]["id"], kept);
    EXPECT_EQ(answers[0]["question"], "Why?");
    EXPECT_EQ(answers[0]["spec"], Json::parse(R"({"steps":["X","Y"],"type":"flowchart"})"));
    EXPECT_EQ(answers[1]["id"], later);
    EXPECT_EQ(call("answer_diagrams", {{"bookId", 999}, {"startPage", 1}, {"endPage", 9}}), Json::array());

    // Deleting an id of another book, or an unknown one, removes nothing.
    EXPECT_EQ(call("delete_answer_diagram", {{"bookId", book}, {"id", elsewhere}}), Json(nullptr));
    EXPECT_EQ(call("delete_answer_diagram", {{"bookId", book}, {"id", 12345}}), Json(nullptr));
    EXPECT_EQ(call("answer_diagrams", {{"bookId", other}, {"startPage", 1}, {"endPage", 1}}).size(), 1u);
    EXPECT_EQ(call("delete_answer_diagram", {{"bookId", book}, {"id", kept}}), Json(nullptr));
    EXPECT_EQ(call("answer_diagrams", {{"bookId", book}, {"startPage", 1}, {"endPage", 9}}).size(), 1u);
}

TEST_F(FigureCommands, OriginalPageOfAPdfInAnyLetterCase) {
    start();
    const fs::path pdf = dir.path() / "two-pages.pdf";
    ASSERT_TRUE(fixtures::write_blank_pdf(pdf, {{300, 400}, {300, 400}}));
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::int64_t book = import("Scanned", {"one", "two"}, "PDF", bytes);
    const std::int64_t notes = import("Notes", {"# Notes"}, "md");

    Json image = call("original_pdf_page", {{"bookId", book}, {"page", 2}});
    ASSERT_TRUE(image.is_string()) << image.dump();
    EXPECT_TRUE(image.get<std::string>().starts_with("data:image/png;base64,")) << image.get<std::string>().substr(0, 80);
    EXPECT_TRUE(fs::exists(dir.path() / "figures" / std::to_string(book) / "page-full-v1-2.png"));

    EXPECT_EQ(error_of("original_pdf_page", {{"bookId", notes}, {"page", 1}}),
              "The original page view is available for PDF documents.");
    EXPECT_EQ(error_of("original_pdf_page", {{"bookId", 999}, {"page", 1}}), "Book not found");
    // The page is the renderer's to judge.
    EXPECT_EQ(error_of("original_pdf_page", {{"bookId", book}, {"page", 0}}), "Invalid PDF page");

    // Blank pages hold no figure; a page the book lacks still goes to the figure code.
    EXPECT_EQ(call("page_figures", {{"bookId", book}, {"page", 1}}), Json::array());
    EXPECT_TRUE(fs::exists(dir.path() / "figures" / std::to_string(book) / "p1.json"));
    EXPECT_EQ(call("page_figures", {{"bookId", book}, {"page", 7}}), Json::array());
    EXPECT_EQ(error_of("page_figures", {{"bookId", 999}, {"page", 1}}), "Book not found");
    EXPECT_EQ(call("page_figures", {{"bookId", notes}, {"page", 1}}), Json::array());

    // The figure code's failure comes with its causes and no prefix of the command's.
    const std::int64_t broken = import("Broken", {"text"});
    const std::string opening = error_of("page_figures", {{"bookId", broken}, {"page", 1}});
    EXPECT_TRUE(opening.starts_with("opening ")) << opening;
    EXPECT_NE(opening.find(": "), std::string::npos) << opening;
    EXPECT_EQ(error_of("original_pdf_page", {{"bookId", broken}, {"page", 1}}), "Could not render the original PDF page");
}

TEST_F(FigureCommands, PageCommandsNeedTheLibraryFolder) {
    start<RootedSession>();
    EXPECT_EQ(error_of("page_figures", {{"bookId", 1}, {"page", 1}}), "Library path unavailable.");
    EXPECT_EQ(error_of("original_pdf_page", {{"bookId", 1}, {"page", 1}}), "Library path unavailable.");
}

TEST(StudyFigureCommand, SearchesIntoTheApplicationsWebFolderWithoutASession) {
    test_support::TlsFiles tls;
    ASSERT_TRUE(tls.ok());
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    httplib::SSLServer server(tls.path("server.pem").c_str(), tls.path("server.key").c_str());
    std::string image_url;
    server.Get("/w/api.php", [&](const httplib::Request&, httplib::Response& res) {
        Json info = {{"mime", "image/png"},
                     {"thumburl", image_url},
                     {"thumbwidth", 500},
                     {"thumbheight", 400},
                     {"extmetadata", {{"LicenseShortName", {{"value", "CC0"}}}}}};
        Json answer = {{"query", {{"pages", {{"1", {{"index", 1}, {"title", "File:Heart.png"}, {"imageinfo", {info}}}}}}}}};
        res.set_content(answer.dump(), "application/json");
    });
    server.Get("/img/heart.png", [&](const httplib::Request&, httplib::Response& res) { res.set_content(png, "image/png"); });
    test_support::LoopbackServer running(server);
    image_url = running.https_url("/img/heart.png");
    runtime::figures::WebFigureServices services;
    services.media_repository = services.image_search = running.https_url("");
    services.ca_file = tls.path("ca.pem");
    runtime::figures::set_web_figure_services(services);
    struct Restore {
        ~Restore() { runtime::figures::set_web_figure_services({}); }
    } restore;

    TempDir data{"qd-figure-data"};
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    TestApp app;
    AppState app_state;
    ModelsState models;
    auto ask = [&](const commands::Env& env, Json args) {
        return test_support::reply_json(env, "study_figure", std::move(args));
    };

    const commands::Env env{&app, &app_state, &models};
    Json figure = ask(env, {{"query", " Human heart "}});
    ASSERT_TRUE(figure.is_object()) << figure.dump();
    const std::string base = runtime::figures::web_figure_base_name("human heart");
    EXPECT_EQ(figure["file"], base + ".png");
    EXPECT_EQ(figure["caption"], "Human heart");
    EXPECT_EQ(figure["license"], "CC0");
    EXPECT_EQ(figure["credit"], "Wikimedia Commons");
    EXPECT_EQ(figure["width"], 500);
    EXPECT_TRUE(figure["src"].get<std::string>().starts_with("data:image/png;base64,"));
    const fs::path web = app.data_dir() / "figures" / "web";
    EXPECT_TRUE(fs::exists(web / (base + ".json")));
    EXPECT_TRUE(fs::exists(web / (base + ".png")));

    EXPECT_EQ(ask(env, {{"query", std::string(81, 'x')}}), Json(nullptr));
    EXPECT_EQ(ask(env, Json::object()),
              "error: invalid args `query` for command `study_figure`: command study_figure missing required key query");
    EXPECT_EQ(ask(commands::Env{nullptr, &app_state, &models}, {{"query", "heart"}}),
              "error: The application data folder is unavailable.");
}

}  // namespace figure_commands_test
