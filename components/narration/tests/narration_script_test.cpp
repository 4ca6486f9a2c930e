// A finished page script cut into spoken text, diagram and teaching notes,
// the brief-slice completion budget, and the script diagram stored from the
// diagram line (with its figure prefetch) in a real library.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "figures/figure_services.h"
#include "narration/script.h"
#include "narration/script_diagram.h"
#include "store/tests/store_test_util.h"

namespace narration_script_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using answer::prompts::Mode;
using runtime::narration::split_script_reply;
using Strings = std::vector<std::string>;

// Spoken text before the notes marker comes back byte for byte, trailing space or newline
// included, whereas the newline in front of a diagram line is dropped. Missing diagram or notes
// must be nullopt, not an empty string.
TEST(SplitScriptReply, SpokenTextDiagramAndNotes) {
    struct Case {
        std::string reply;
        std::string spoken;
        std::optional<std::string> diagram;
        std::optional<std::string> notes;
    };
    // The blank third line uses up one of the five lines that are kept, so the result ends at
    // "five". The carriage return after "four" is removed on the way.
    const std::string eight = "one\ntwo\n\nfour\r\nfive\nsix\nseven\neight\n";
    // NONE means no notes in either letter case and with whitespace around it, as does nothing at
    // all after the marker. The match is on the whole text, so "NONE." with its full stop is kept
    // as a note.
    const Case cases[] = {
        {"Cells are small. They divide.", "Cells are small. They divide.", std::nullopt, std::nullopt},
        {"Cells divide.\n@@TEACHING_NOTES\nNONE", "Cells divide.\n", std::nullopt, std::nullopt},
        {"Cells divide. @@TEACHING_NOTES none ", "Cells divide. ", std::nullopt, std::nullopt},
        {"Cells divide. @@TEACHING_NOTES\n None\n", "Cells divide. ", std::nullopt, std::nullopt},
        {"Cells divide. @@TEACHING_NOTES   ", "Cells divide. ", std::nullopt, std::nullopt},
        {"Cells divide. @@TEACHING_NOTES NONE.", "Cells divide. ", std::nullopt, "NONE."},
        // Eight lines: the first five, a blank third line and inner spaces kept.
        {"Cells divide.\n@@TEACHING_NOTES\n" + eight, "Cells divide.\n", std::nullopt, "one\ntwo\n\nfour\nfive"},
        {"Cells divide.\n@@TEACHING_NOTES\nCONCEPT:  cell  division\nPLAIN FIX: split", "Cells divide.\n",
         std::nullopt, "CONCEPT:  cell  division\nPLAIN FIX: split"},
        // The diagram line before the notes; only the first marker counts.
        {"Look at the cell.\n@@DIAGRAM {\"type\":\"flow\"}\n@@TEACHING_NOTES\nCONCEPT: cells\n@@TEACHING_NOTES two",
         "Look at the cell.", "{\"type\":\"flow\"}", "CONCEPT: cells\n@@TEACHING_NOTES two"},
        // A diagram line after the notes marker is notes.
        {"Look at the cell. @@TEACHING_NOTES\nCONCEPT: cells\n@@DIAGRAM {\"type\":\"flow\"}", "Look at the cell. ",
         std::nullopt, "CONCEPT: cells\n@@DIAGRAM {\"type\":\"flow\"}"},
        // A marker inside a line counts as well.
        {"Cells divide.@@TEACHING_NOTESPLAN", "Cells divide.", std::nullopt, "PLAN"},
    };
    for (const Case& c : cases) {
        const runtime::narration::ScriptParts parts = split_script_reply(c.reply);
        EXPECT_EQ(parts.spoken, c.spoken) << c.reply;
        EXPECT_EQ(parts.diagram, c.diagram) << c.reply;
        EXPECT_EQ(parts.notes, c.notes) << c.reply;
    }
}

// The expected values fit 1400 plus a third of the characters, with the third raised to at least
// 800 and the sum capped at 6000. So 600 characters give 800 + 1400 = 2200, 6000 give 2000 + 1400
// = 3400, and 13800 give 4600 + 1400, which lands exactly on the cap.
TEST(BriefScriptTokenBudget, ThirdOfTheCharactersWithinBounds) {
    struct Case {
        std::string source;
        std::uint32_t budget;
    };
    const Case cases[] = {
        {"", 2200},
        {std::string(600, 'a'), 2200},
        {std::string(6000, 'a'), 3400},
        {std::string(13800, 'a'), 6000},
        {std::string(30000, 'a'), 6000},
        // Characters, not bytes: 3000 two-byte letters.
        {[] {
             // Builds 3000 UTF-8 characters in 6000 bytes. Counted as characters the budget is
             // 1000 + 1400 = 2400; counted as bytes it would be 3400.
             std::string s;
             for (int i = 0; i < 3000; ++i) s += "\xC3\xA9";
             return s;
         }(),
         2400},
        {std::string(3003, 'a'), 2401},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runtime::narration::brief_script_token_budget(c.source), c.budget) << c.source.size();
}

TEST(TeachingNotesInstruction, AsksForTheMarkerAndTheNoneAnswer) {
    const std::string_view text = runtime::narration::kTeachingNotesInstruction;
    EXPECT_TRUE(text.starts_with("After the spoken lesson and any optional diagram, append exactly one final block"));
    EXPECT_TRUE(text.ends_with("These notes are private metadata, not narration."));
    // The marker has to be spelled as split_script_reply looks for it, or the notes would stay in
    // the spoken text.
    EXPECT_NE(text.find("write @@TEACHING_NOTES followed by NONE."), std::string_view::npos);
    EXPECT_EQ(text.find('\n'), std::string_view::npos);
}

// Each test gets its own two-page book. save() goes through the code under test and stored() reads
// the table directly, so the tests compare what reached the database.
class ScriptDiagram : public store_test::Library {
protected:
    void SetUp() override {
        Library::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the import would run on a library that failed to open.
        if (HasFatalFailure()) return;
        book_ = import("diagram book", {"Cells divide into two.", "Leaves are green."});
    }

    // Gives one string per row, columns joined by "|" and SQL nulls shown as NULL. Only script
    // diagrams of the one style are read, ordered by page so that tests can index the result.
    std::vector<std::string> stored(Mode style = Mode::Detailed) {
        store_test::RawDb raw(db_path());
        return raw.rows(fmt::format("SELECT page,mode,sentence_index,anchor,spec FROM page_diagram WHERE book_id={} "
                                    "AND source='script' AND mode='{}' ORDER BY page",
                                    book_, Mode(style).id()));
    }
    // A nullopt diagram stands for a script that had none, and a nullopt folder for an unknown
    // figure cache.
    void save(std::int64_t page, Mode style, const Strings& sentences, std::optional<std::string> diagram,
              std::optional<fs::path> folder = std::nullopt) {
        runtime::narration::save_script_diagram(store(), book_, page, style, sentences, diagram, folder, prefetches_);
        // Any figure search is over before the test looks at the folder.
        prefetches_.join_all();
    }

    // Holds the threads that save_script_diagram starts for figure searches; save() joins them
    // before it returns.
    common::ThreadGroup prefetches_;

    std::int64_t book_ = 0;
};

TEST_F(ScriptDiagram, ValidDiagramIsStoredAtItsAnchorSentence) {
    const Strings sentences = {"Cells are small.", "A cell splits into two daughter cells.", "That is division."};
    // The short keys "t" and "a" are stored as "type" and "anchor", and "flow" as "flowchart". The
    // anchor words occur in the second sentence, so the stored index, counted from zero, is 1.
    save(1, Mode::Detailed, sentences,
         R"({"t":"flow","a":"cell splits into two daughter","steps":["one cell","two cells"]})");
    // This has to be fatal, because the next check indexes the first row.
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0], "1|detailed_page_v1|1|cell splits into two daughter|"
                           "{\"anchor\":\"cell splits into two daughter\",\"steps\":[\"one cell\",\"two cells\"],"
                           "\"type\":\"flowchart\"}");

    // Without an anchor the diagram has no sentence.
    save(1, Mode::Detailed, sentences, R"({"type":"flow","steps":["a","b"]})");
    // One row in total also shows that the second save replaced the first for the same page and
    // style.
    EXPECT_EQ(stored(), (Strings{"1|detailed_page_v1|NULL|NULL|{\"steps\":[\"a\",\"b\"],\"type\":\"flowchart\"}"}));
}

TEST_F(ScriptDiagram, ScriptWithoutAValidDiagramRemovesOnlyItsOwn) {
    const Strings sentences = {"Cells divide."};
    const std::string flow = R"({"type":"flow","steps":["a","b"]})";
    save(1, Mode::Detailed, sentences, flow);
    save(2, Mode::Detailed, sentences, flow);
    save(1, Mode::Exam, sentences, flow);

    // An unknown type, text that does not parse and no diagram at all must each have the same
    // effect.
    for (const std::optional<std::string>& replacement :
         {std::optional<std::string>(R"({"type":"nonsense"})"), std::optional<std::string>("{not json"),
          std::optional<std::string>()}) {
        // The previous pass removed this row, so it is stored again; otherwise later passes would
        // have nothing to remove.
        save(1, Mode::Detailed, sentences, flow);
        save(1, Mode::Detailed, sentences, replacement);
        EXPECT_EQ(stored(Mode::Detailed).size(), 1u) << replacement.value_or("none");
        EXPECT_TRUE(stored(Mode::Detailed)[0].starts_with("2|")) << replacement.value_or("none");
        // The Exam row belongs to the same page, so its survival shows that removal goes by style
        // as well as page.
        EXPECT_EQ(stored(Mode::Exam).size(), 1u);
    }
}

// The search itself is offline here (both archives at a closed loopback
// port); the prefetch shows by the folder the search creates for its cache.
TEST_F(ScriptDiagram, FigureDiagramStartsOnePrefetchWhenAFolderIsKnown) {
    // Set before the first save, because the last case really starts a search.
    runtime::figures::WebFigureServices offline;
    offline.media_repository = offline.image_search = "https://127.0.0.1:1";
    runtime::figures::set_web_figure_services(offline);
    const Strings sentences = {"The heart pumps blood."};
    const fs::path base = dir_.path() / "figures-cases";
    struct Case {
        std::string diagram;
        bool with_folder;
        bool prefetched;
    };
    // A prefetch needs both a figure query and a folder: the first case lacks the query, the
    // second the folder.
    const Case cases[] = {
        {R"({"type":"flow","steps":["a","b"]})", true, false},
        {R"({"t":"figure","q":"human heart diagram"})", false, false},
        {R"({"t":"figure","q":"human heart diagram"})", true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A numbered folder for each case keeps one case's cache from satisfying the check of
        // another.
        const fs::path folder = base / std::to_string(n++) / "figures" / "web";
        save(1, Mode::Detailed, sentences, c.diagram, c.with_folder ? std::optional<fs::path>(folder) : std::nullopt);
        if (c.prefetched) {
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!fs::exists(folder) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        } else {
            // A folder that must not appear can only be checked after giving a wrongly started
            // search time to create it.
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(fs::exists(folder), c.prefetched) << c.diagram;
        // The diagram is stored whether or not a prefetch ran, and each save replaces the last, so
        // the count stays at one.
        EXPECT_EQ(stored().size(), 1u) << c.diagram;
    }

    // The query is read from the normalised form with long keys, not from "t" and "q".
    nlohmann::json figure = {{"query", "heart"}, {"type", "figure"}};
    EXPECT_EQ(runtime::narration::script_diagram_figure_query(figure), "heart");
    // A query that is not a string gives nullopt, just like a missing one, instead of a JSON type
    // exception.
    figure["query"] = 3;
    EXPECT_EQ(runtime::narration::script_diagram_figure_query(figure), std::nullopt);
    figure.erase("query");
    EXPECT_EQ(runtime::narration::script_diagram_figure_query(figure), std::nullopt);
    // The type is compared with case, so "Figure" does not count as a figure.
    EXPECT_EQ(runtime::narration::script_diagram_figure_query({{"query", "heart"}, {"type", "Figure"}}), std::nullopt);
}

}  // namespace narration_script_test
