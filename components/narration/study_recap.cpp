// The study recap: a few bullets on the cached scripts of the pages the
// learner has just completed. Long material is first summarised piece by
// piece until it fits one request.
#include <atomic>

#include <fmt/format.h>

#include "answer/prompts/language_prompt.h"
#include "common/unicode.h"
#include "llm/client.h"
#include "studytext/text_cuts.h"
#include "narration/narration.h"
#include "narration/split_for_prompt.h"
#include "store/store.h"

namespace runtime::narration {

namespace {

// Counted per page rather than for the whole recap, so a long script gives up its ending while the
// other pages still keep their share.
constexpr std::size_t kScriptChars = 600;
constexpr std::size_t kPartialRecapChars = 1500;
constexpr std::uint32_t kRecapTokens = 250;
constexpr float kRecapTemperature = 0.2f;
constexpr std::string_view kRecapSystem =
    "Write a concise study recap of what the learner just completed. Name the central ideas and useful "
    "connections in plain language. Use 4–8 short bullets, no generic praise, and no claims unsupported by the "
    "supplied explanations. Keep it under 160 words.";
constexpr std::string_view kRecapRequest =
    "Book: {}\nCompleted pages: {}–{}\nExplanation style: {}\n\nCached narration scripts the learner completed:{}";

}  // namespace

// Gathers the cached scripts of the range in one style, condenses them in rounds while they split
// into several pieces, then asks for the recap itself. The first failed store read or tutor
// request ends the whole call, and partial recaps are not kept.
common::Result<std::string> Narration::study_summary(store::Store& store, std::int64_t book_id,
                                                     std::int64_t first_page, std::int64_t last_page,
                                                     answer::prompts::Mode style) {
    QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, store.book(book_id));
    if (!book) return common::fail(fmt::format("book {} does not exist", book_id));

    QD_TRY_ASSIGN(const std::vector<store::PageRecord> pages, store.pages(book_id));
    std::string scripts;
    for (const store::PageRecord& page : pages) {
        if (page.ordinal < first_page || page.ordinal > last_page) continue;
        // A page without a script in this style is left out silently, so the recap can cover fewer
        // pages than the range it names.
        QD_TRY_ASSIGN(const std::optional<std::string> script, store.script(page.id, style.id()));
        if (script) scripts += fmt::format("\nPage {}: {}", page.ordinal, controller::take_chars(*script, kScriptChars));
    }
    if (common::trim_unicode_whitespace(scripts).empty())
        return common::fail("no completed narration was available to summarize");

    log(fmt::format("API request: book {} study recap pages {}-{}", book_id, first_page, last_page));
    // Stays false for the whole recap, so no request is stopped through this flag.
    const std::atomic<bool> never{false};
    auto ask = [&](std::string user) -> common::Result<std::string> {
        QD_TRY_ASSIGN(const std::string language, store.output_language(book_id));
        const std::vector<llm::Message> messages = {
            llm::Message::system(fmt::format("{}\n{}", kRecapSystem, answer::prompts::language_prompt(language))),
            llm::Message::user(std::move(user)),
        };
        return tutor_->complete(messages, kRecapTokens, never, kRecapTemperature);
    };

    std::vector<std::string> pieces = split_for_prompt(scripts);
    // Each round turns every piece into a partial recap and splits the joined result again. Three
    // pieces give at most 3 × 1500 characters plus two blank-line separators, 4504 in all. A
    // single piece skips the loop and goes straight into the final request.
    while (pieces.size() >= 2) {
        std::string joined;
        for (std::string& piece : pieces) {
            // A piece is sent bare, without the book title or page range, which only the final
            // request carries. Moving it out is fine because the vector is replaced after the
            // round.
            QD_TRY_ASSIGN(const std::string partial, ask(std::move(piece)));
            if (!joined.empty()) joined += "\n\n";
            joined += controller::take_chars(partial, kPartialRecapChars);
        }
        pieces = split_for_prompt(joined);
    }
    const std::string material = pieces.empty() ? std::string() : std::move(pieces.front());
    return ask(fmt::format(kRecapRequest, book->title, first_page, last_page, style.id(), material));
}

}  // namespace runtime::narration
