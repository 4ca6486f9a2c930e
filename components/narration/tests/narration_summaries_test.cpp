// The book overview and the study recap against a real library and the
// loopback tutor: the page sample, the reading of the replies, what is
// sent, stored and cached, and the reduction passes of a long recap.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "answer/prompts/language_prompt.h"
#include "answer/prompts/prompt.h"
#include "narration/document_overview.h"
#include "runtime/tests/support/runtime_rig.h"

namespace narration_summaries_test {

using namespace std::chrono_literals;
using llmtest::Reply;
using runtime::narration::OverviewReply;
using Strings = std::vector<std::string>;
namespace narration = runtime::narration;

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// Pages 1..n, each text naming its ordinal and `length` characters long.
std::vector<store::PageRecord> numbered_pages(std::size_t n, std::size_t length) {
    std::vector<store::PageRecord> pages;
    for (std::size_t i = 1; i <= n; ++i) {
        // The label counts towards the length: "page1 " takes 6 characters, so a length of 3000
        // adds 2994 filler letters. The comparison comes before the subtraction because both are
        // unsigned: a label longer than the length would otherwise wrap round to a huge count.
        std::string text = fmt::format("page{} ", i);
        text += repeat("x", length > text.size() ? length - text.size() : 0);
        pages.push_back({static_cast<std::int64_t>(i), static_cast<std::int64_t>(i), text});
    }
    return pages;
}

// The sampled blocks as (ordinal, length of the text written).
std::vector<std::pair<std::int64_t, std::size_t>> blocks(const std::string& sample) {
    std::vector<std::pair<std::int64_t, std::size_t>> out;
    // The text group stops at the next "[" and then gives back the blank line that must close a
    // block. A text holding a bracket, or a last block cut before its blank line, is therefore not
    // matched. Lengths are in bytes, which equal characters for the ASCII pages used here.
    static const std::regex block(R"(\[Page (\d+)\]\n([^\[]*)\n\n)");
    for (auto it = std::sregex_iterator(sample.begin(), sample.end(), block); it != std::sregex_iterator(); ++it)
        out.emplace_back(std::stoll((*it)[1]), (*it)[2].length());
    return out;
}

// Order and repeats are kept, so a page sampled twice shows up twice.
std::vector<std::int64_t> ordinals(const std::string& sample) {
    std::vector<std::int64_t> out;
    for (const auto& [ordinal, length] : blocks(sample)) out.push_back(ordinal);
    return out;
}

// The limit of 1000000 is far above what any of these books can fill (12 pages of 3000 make about
// 36000), so only the choice of pages and the clipping for each page decide the result.
TEST(OverviewSample, PagesChosenByTheNumberOfUsablePages) {
    // Twelve: every page whole.
    const std::string twelve = narration::sample_document_overview_text(numbered_pages(12, 3000), 1000000);
    EXPECT_EQ(ordinals(twelve), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // On an empty sample this loop would check nothing; the comparison of ordinals before it rules
    // that out.
    for (const auto& [ordinal, length] : blocks(twelve)) EXPECT_EQ(length, 3000u) << ordinal;

    // Thirteen: the first four and the last two, clipped; no middle.
    const std::string thirteen = narration::sample_document_overview_text(numbered_pages(13, 3000), 1000000);
    EXPECT_EQ(ordinals(thirteen), (std::vector<std::int64_t>{1, 2, 3, 4, 12, 13}));
    for (const auto& [ordinal, length] : blocks(thirteen)) EXPECT_EQ(length, 2000u) << ordinal;

    // Sixteen: middle indices 5 to 14, so page 15 comes twice.
    const std::string sixteen = narration::sample_document_overview_text(numbered_pages(16, 3000), 1000000);
    // Page 5, index 4, is left out: the middle starts one step after it. The expected pages fit
    // index 4 + k × step for k = 1 to 10, here with step 1.
    EXPECT_EQ(ordinals(sixteen),
              (std::vector<std::int64_t>{1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 16}));
    const auto sixteen_blocks = blocks(sixteen);
    // Entry 13 is page 15 as a middle page, clipped to 1500; entry 14 is the same page as one of
    // the last two, clipped to 2000. The two copies thus show which rule produced each.
    EXPECT_EQ(sixteen_blocks[13].second, 1500u);
    EXPECT_EQ(sixteen_blocks[14].second, 2000u);

    // 106: step 10, middle indices 14, 24, ..., 104.
    const std::string many = narration::sample_document_overview_text(numbered_pages(106, 100), 1000000);
    // With step 10 the last middle index is 4 + 10 × 10 = 104, page 105, which is also the last
    // page but one and so repeats again.
    EXPECT_EQ(ordinals(many), (std::vector<std::int64_t>{1, 2, 3, 4, 15, 25, 35, 45, 55, 65, 75, 85, 95, 105, 105,
                                                         106}));
}

TEST(OverviewSample, UnusablePagesDoNotCountAndTheLimitCutsInCharacters) {
    std::vector<store::PageRecord> pages = numbered_pages(3, 10);
    // The unusable page sits between pages 1 and 2, and its marker is padded with spaces, so it
    // has to be recognised after trimming. Counting it would bring ordinal 9 into the sample.
    pages.insert(pages.begin() + 1, store::PageRecord{9, 9, "  [no text]  "});
    pages.push_back({10, 10, " \n\t "});
    EXPECT_EQ(ordinals(narration::sample_document_overview_text(pages, 1000)), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(narration::sample_document_overview_text({{1, 1, "[no text]"}}, 1000), "");

    // The label and its line break take 9 of the 12 characters, which leaves three letters. Each
    // letter is two bytes in UTF-8, so a limit in bytes would end in the middle of the second one.
    const std::string cut = narration::sample_document_overview_text({{1, 1, "ééééé"}}, 12);
    EXPECT_EQ(cut, "[Page 1]\nééé");
}

TEST(OverviewReply, JsonSpanOrTheWholeReply) {
    // Text around the braces is ignored and the fields are trimmed. Of the ten key points the
    // number and the blank one go first, and then the list stops at seven, which drops "h".
    // Applying the cap before the filter would leave only "a" to "e".
    const OverviewReply prose = narration::read_overview_reply(
        R"(Here it is: {"title":" Cells ","category":"Biology","overview":" All about cells. ","key_points":["a",3,"  ","b","c","d","e","f","g","h"]} done)");
    EXPECT_EQ(prose.title, "Cells");
    EXPECT_EQ(prose.category, "Biology");
    EXPECT_EQ(prose.overview, "All about cells.");
    EXPECT_EQ(prose.key_points, (Strings{"a", "b", "c", "d", "e", "f", "g"}));
    EXPECT_EQ(narration::overview_text(prose),
              "All about cells.\n\nKey ideas\n• a\n• b\n• c\n• d\n• e\n• f\n• g");

    // Replies that fall back to being the overview themselves, trimmed: braces in the wrong order,
    // an object whose overview is blank, a span that does not parse, and an array. The second case
    // shows that title and key points are dropped along with the blank overview, not kept beside
    // the raw reply.
    const std::pair<std::string, std::string> plain[] = {
        {" } then { ", "} then {"},
        {R"({"title":"T","overview":"  ","key_points":["a"]})", R"({"title":"T","overview":"  ","key_points":["a"]})"},
        {"{not json}", "{not json}"},
        {R"(["overview"])", R"(["overview"])"},
    };
    for (const auto& [reply, overview] : plain) {
        const OverviewReply read = narration::read_overview_reply(reply);
        EXPECT_EQ(read.overview, overview) << reply;
        EXPECT_EQ(read.title, "") << reply;
        EXPECT_TRUE(read.key_points.empty()) << reply;
    }

    // Key points of the wrong type are ignored without rejecting the object, and with no points
    // the text carries no "Key ideas" heading.
    const OverviewReply bare = narration::read_overview_reply(R"({"overview":"Only this.","key_points":"no"})");
    EXPECT_EQ(narration::overview_text(bare), "Only this.");
}

// Tests queue the tutor's replies in the order the requests will come, run the narration call, and
// then check the recorded requests, the log and the store.
class Summaries : public runtime::testing::RuntimeTest {
protected:
    // Filtering by path keeps the counts tied to chat completions, whatever else the server has
    // recorded.
    std::vector<llmtest::Recorded> chat_requests() {
        std::vector<llmtest::Recorded> out;
        for (auto& request : tutor_server().requests())
            if (request.path.ends_with("/chat/completions")) out.push_back(std::move(request));
        return out;
    }
    // Index 0 is the system prompt and index 1 the user text.
    static std::string message(const llmtest::Recorded& request, std::size_t index) {
        return request.json()["messages"][index]["content"].get<std::string>();
    }
    // A log that cannot be opened reads as an empty string.
    std::string log_text() {
        std::ifstream in(cache_root().parent_path() / "quorindel.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static std::string english() { return answer::prompts::language_prompt("en"); }
};

TEST_F(Summaries, OverviewIsAskedOnceAppliedToTheBookAndCached) {
    tutor_server().push(Reply::pieces(
        {R"({"title":"Living Things","category":"Science","overview":"How life feeds itself.","key_points":["Plants make food"]})"}));
    auto text = narration().overview(store(), book_id());
    ASSERT_TRUE(text) << text.error().display();
    EXPECT_EQ(*text, "How life feeds itself.\n\nKey ideas\n• Plants make food");

    const auto requests = chat_requests();
    ASSERT_EQ(requests.size(), 1u);
    // The expected prompt is built with the same sampling and prompt functions, so this pins how
    // the parts are joined and which limit is used, not the wording of the prompt.
    const std::string sample = narration::sample_document_overview_text(book_pages(), narration::kOverviewSampleChars);
    const auto prompt = answer::prompts::overview("Nature around us", sample, kBookPages);
    EXPECT_EQ(message(requests[0], 0), prompt.system + "\n" + english());
    EXPECT_EQ(message(requests[0], 1), prompt.user);
    EXPECT_EQ(requests[0].json()["max_completion_tokens"], 380);
    EXPECT_NEAR(requests[0].json()["temperature"].get<double>(), 0.3, 1e-6);
    EXPECT_NE(log_text().find(fmt::format("cache miss -> API request: book {} overview", book_id())),
              std::string::npos);

    auto book = store().book(book_id());
    ASSERT_TRUE(book && *book);
    EXPECT_EQ((*book)->overview, *text);
    // The prompt above still carried the old title, "Nature around us"; the title and category
    // from the reply are written to the book afterwards.
    EXPECT_EQ((*book)->title, "Living Things");
    EXPECT_EQ((*book)->category, "Science");
    // The cache key is made from the book and the language. The formatted text is stored, not the
    // JSON reply.
    EXPECT_EQ(store().setting(narration::overview_cache_key(book_id(), "en")).value(), *text);

    // Cached: no request even though the pages changed.
    ASSERT_TRUE(store().update_page_text(page(1).id, "Something else entirely."));
    EXPECT_EQ(narration().overview(store(), book_id()).value(), *text);
    EXPECT_EQ(chat_requests().size(), 1u);
}

TEST_F(Summaries, OverviewCancelledByAPauseIsSentAgainAfterIt) {
    auto gate = std::make_shared<llmtest::Gate>();
    std::promise<void> arrived;
    // The callback signals that the request has reached the tutor, and the gate then holds back
    // the answer, so the pause is certain to fall on a request in flight.
    tutor_server().push(std::move(Reply::stream().call([&] { arrived.set_value(); }).wait(gate).piece("late").done()));
    tutor_server().push(Reply::pieces({"A plain overview."}));

    // The call blocks until it has an overview, so it needs a thread of its own while this one
    // pauses and resumes.
    auto overview = std::async(std::launch::async, [&] { return narration().overview(store(), book_id()); });
    ASSERT_EQ(arrived.get_future().wait_for(10s), std::future_status::ready);
    // The pause has to come before the gate opens; otherwise "late" could arrive as a valid answer
    // and be returned.
    narration().set_background_paused(true);
    gate->open();
    std::this_thread::sleep_for(100ms);
    narration().set_background_paused(false);
    auto text = overview.get();
    ASSERT_TRUE(text) << text.error().display();
    EXPECT_EQ(*text, "A plain overview.");
    const auto requests = chat_requests();
    ASSERT_EQ(requests.size(), 2u);
    // Equal bodies show that the whole request is repeated after the pause, not continued or
    // rebuilt differently.
    EXPECT_EQ(requests[0].body, requests[1].body);
}

TEST_F(Summaries, OverviewOfABookWithoutTextOrOfNoBook) {
    const std::int64_t blank = import("blank book", {"[no text]", "   "});
    EXPECT_EQ(narration().overview(store(), blank).value(), "This document has no readable text yet.");
    // The notice is not cached, so the book can still get a real overview once it has readable
    // text.
    EXPECT_FALSE(store().setting(narration::overview_cache_key(blank, "en")).value());
    EXPECT_TRUE(chat_requests().empty());

    // Two errors are queued so that a second attempt, if one is made, fails as well. The failure
    // must leave no cache entry behind.
    tutor_server().push(Reply::status(500, R"({"error":{"message":"down"}})"));
    tutor_server().push(Reply::status(500, R"({"error":{"message":"down"}})"));
    auto failed = narration().overview(store(), book_id());
    ASSERT_FALSE(failed);
    EXPECT_FALSE(store().setting(narration::overview_cache_key(book_id(), "en")).value());

    EXPECT_EQ(narration().overview(store(), 999).error().display(), "book 999 does not exist");
}

TEST_F(Summaries, RecapSendsTheCompletedScriptsOfThePages) {
    const std::int64_t book = import("five pages", {"one", "two", "three", "four", "five"}, {}, "Five");
    auto pages = store().pages(book).value();
    // Only this script belongs in the recap: pages[3] is page 4, inside 3–5 and in the requested
    // style. Page 2 lies outside the range, page 3 has only a plain script and page 5 has none.
    save_script(pages[3], answer::prompts::Mode::Detailed, {repeat("w", 700) + "."});
    save_script(pages[1], answer::prompts::Mode::Detailed, {"Outside the range."});
    save_script(pages[2], answer::prompts::Mode::Plain, {"Another style."});
    tutor_server().push(Reply::pieces({"  • Page four in short.  "}));

    auto recap = narration().study_summary(store(), book, 3, 5, answer::prompts::Mode::Detailed);
    ASSERT_TRUE(recap) << recap.error().display();
    EXPECT_EQ(*recap, "• Page four in short.");
    const auto requests = chat_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(message(requests[0], 0),
              "Write a concise study recap of what the learner just completed. Name the central ideas and useful "
              "connections in plain language. Use 4–8 short bullets, no generic praise, and no claims unsupported "
              "by the supplied explanations. Keep it under 160 words.\n" +
                  english());
    // The heading names the requested range, not just the pages that had scripts. The script of
    // 701 characters is clipped to its first 600.
    EXPECT_EQ(message(requests[0], 1),
              "Book: Five\nCompleted pages: 3–5\nExplanation style: detailed_page_v1\n\nCached narration scripts "
              "the learner completed:\nPage 4: " +
                  repeat("w", 600));
    EXPECT_EQ(requests[0].json()["max_completion_tokens"], 250);
    EXPECT_NE(log_text().find(fmt::format("API request: book {} study recap pages 3-5", book)), std::string::npos);
}

TEST_F(Summaries, RecapWithoutScriptsFailsAndLogsNothing) {
    auto recap = narration().study_summary(store(), book_id(), 1, 3, answer::prompts::Mode::Detailed);
    ASSERT_FALSE(recap);
    EXPECT_EQ(recap.error().display(), "no completed narration was available to summarize");
    EXPECT_TRUE(chat_requests().empty());
    // The request line is logged only once there is something to send, so a recap without scripts
    // leaves no trace.
    EXPECT_EQ(log_text().find("study recap"), std::string::npos);
    // The book is looked up before its scripts, hence this message and not the one about missing
    // narration.
    EXPECT_EQ(narration().study_summary(store(), 999, 1, 3, answer::prompts::Mode::Detailed).error().display(),
              "book 999 does not exist");
}

TEST_F(Summaries, LongRecapIsSummarisedPieceByPieceFirst) {
    Strings texts;
    for (int i = 1; i <= 22; ++i) texts.push_back(fmt::format("text {}", i));
    const std::int64_t book = import("long book", texts, {}, "Long");
    auto pages = store().pages(book).value();
    // Each script is about 650 characters and is clipped to 600. With its label a page takes 609
    // or 610 bytes, so 22 pages come to 13411, more than one piece of 12000 holds but less than
    // two.
    for (const auto& page : pages)
        save_script(page, answer::prompts::Mode::Detailed, {fmt::format("Script {} {}.", page.ordinal, repeat("z", 640))});
    // Replies are matched by order alone: one for each of the two pieces, then one for the final
    // recap.
    tutor_server().push(Reply::pieces({"First half recap."}));
    tutor_server().push(Reply::pieces({repeat("q", 1600)}));
    tutor_server().push(Reply::pieces({"• Whole recap."}));

    auto recap = narration().study_summary(store(), book, 1, 22, answer::prompts::Mode::Detailed);
    ASSERT_TRUE(recap) << recap.error().display();
    EXPECT_EQ(*recap, "• Whole recap.");
    const auto requests = chat_requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(message(requests[0], 1).starts_with("\nPage 1: Script 1 ")) << message(requests[0], 1).substr(0, 40);
    EXPECT_LE(message(requests[0], 1).size(), 12000u);
    // The requests for single pieces carry no book heading.
    EXPECT_FALSE(message(requests[1], 1).starts_with("Book:"));
    // The final request gets the partial recaps in page order with a blank line between them, each
    // clipped to 1500 characters, so the second loses 100 of its 1600.
    EXPECT_TRUE(message(requests[2], 1).ends_with(":First half recap.\n\n" + repeat("q", 1500)));
}

}  // namespace narration_summaries_test
