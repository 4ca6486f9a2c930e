/*
 * Turns the page texts of a range into a short list of points through one tutor request and stores
 * the list as a library setting. The path runs from the stored value, through page texts, prompt
 * and reply, back to the setting. One strict array parser serves both ends: it reads the stored
 * value whole, and the bracketed part of a reply. Empty results leave before the store step, so a
 * later call starts over.
 */
#include "commands/library/lesson_key_points.h"

#include <atomic>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "answer/prompts/language_prompt.h"
#include "common/json_writer.h"
#include "common/unicode.h"
#include "llm/client.h"
#include "store/pages.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace commands {
namespace {

// Counted in code points over the joined text, page headings included, so the cut may fall in the
// middle of a page.
constexpr std::size_t kMaxLessonChars = 24000;
constexpr std::size_t kMaxKeyPoints = 6;
constexpr std::uint32_t kMaxReplyTokens = 400;
constexpr float kTemperature = 0.2f;
constexpr std::string_view kInstruction =
    "Return only a JSON array of 3 to 6 concise key points supported by this lesson. Do not invent facts. ";

// Accepts exactly one array whose elements are all strings; anything nested
// or of another kind stops the parse at once.
class StringArrayReader : public nlohmann::json_sax<nlohmann::json> {
public:
    std::vector<std::string> texts;
    // Set by the closing bracket, so input that ends early leaves it false.
    bool whole = false;

    bool start_array(std::size_t) override {
        // A second opening bracket is refused, so ["a",["b"]] stops at the inner array.
        if (opened_) return false;
        opened_ = true;
        return true;
    }
    // With nested arrays refused, this is the outer bracket; the assigned true also tells the
    // parser to go on.
    bool end_array() override { return whole = true; }
    bool string(string_t& value) override {
        // A bare top-level string arrives before any array was opened and is refused here.
        if (!opened_ || whole) return false;
        texts.push_back(std::move(value));
        return true;
    }
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return false; }
    bool key(string_t&) override { return false; }
    bool end_object() override { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool opened_ = false;
};

// The first `max_chars` characters (code points) of `text`.
std::string_view first_chars(std::string_view text, std::size_t max_chars) {
    std::size_t pos = 0;
    // The call moves pos past one whole character, so the cut does not split a multi-byte
    // sequence.
    for (std::size_t count = 0; pos < text.size() && count < max_chars; ++count) common::next_code_point(text, pos);
    return text.substr(0, pos);
}

// "[Page {n}]\n{text}" for every page with text, joined by blank lines.
std::string lesson_text(const std::vector<store::PageRecord>& pages) {
    std::string text;
    for (const auto& page : pages) {
        std::string_view trimmed = common::trim_unicode_whitespace(page.text);
        // Skipped pages are not renumbered: with page 2 blank, pages 1 to 3 give [Page 1] and
        // [Page 3].
        if (trimmed.empty() || trimmed == store::kNoTextPage) continue;
        if (!text.empty()) text += "\n\n";
        text += fmt::format("[Page {}]\n{}", page.ordinal, page.text);
    }
    return std::string(first_chars(text, kMaxLessonChars));
}

// The array between the reply's first "[" and its last "]", each text
// trimmed, empty ones dropped, at most six.
std::vector<std::string> key_points_of_reply(std::string_view reply) {
    std::size_t open = reply.find('[');
    if (open == std::string_view::npos) return {};
    // Prose around the array is dropped, but two arrays are not separated: ["a"] or ["b"] is taken
    // as one span, which the strict parse then refuses.
    std::size_t close = reply.rfind(']');
    if (close == std::string_view::npos || close < open) return {};
    auto texts = parse_string_array(reply.substr(open, close - open + 1));
    if (!texts) return {};
    std::vector<std::string> points;
    for (const auto& text : *texts) {
        std::string_view trimmed = common::trim_unicode_whitespace(text);
        if (trimmed.empty()) continue;
        points.emplace_back(trimmed);
        if (points.size() == kMaxKeyPoints) break;
    }
    return points;
}

}  // namespace

std::optional<std::vector<std::string>> parse_string_array(std::string_view json) {
    StringArrayReader reader;
    // The last two arguments make trailing text after the array an error and refuse comments.
    // Malformed input comes back as false, because the reader's parse_error returns false instead
    // of throwing.
    bool parsed = nlohmann::json::sax_parse(json, &reader, nlohmann::json::input_format_t::json, true, false);
    if (!parsed || !reader.whole) return std::nullopt;
    return std::move(reader.texts);
}

common::Result<std::vector<std::string>> lesson_key_points(store::Store& store, const llm::Client& tutor,
                                                           std::int64_t book_id, std::int64_t first_page,
                                                           std::int64_t last_page) {
    if (first_page < 1 || last_page < first_page) return common::fail("Invalid lesson range");

    QD_TRY_ASSIGN(std::string language, store.output_language(book_id));
    const std::string key = store::setting_key::lesson_key_points_v1(book_id, first_page, last_page, language);
    QD_TRY_ASSIGN(auto cached, store.setting(key));
    if (cached) {
        // A stored value that does not parse is treated as absent; the new list is later written
        // over it under the same key.
        if (auto points = parse_string_array(*cached)) return std::move(*points);
    }

    QD_TRY_ASSIGN(auto pages, store.pages_in_range(book_id, first_page, last_page));
    std::string lesson = lesson_text(pages);
    if (lesson.empty()) return std::vector<std::string>{};

    QD_TRY_ASSIGN(language, store.output_language(book_id));
    std::vector<llm::Message> messages = {
        llm::Message::system(std::string(kInstruction) + answer::prompts::language_prompt(language)),
        llm::Message::user(std::move(lesson)),
    };
    // The client expects a cancel flag; this one stays false, so the request is not cancelled from
    // here.
    const std::atomic<bool> never_cancelled{false};
    QD_TRY_ASSIGN(std::string reply, tutor.complete(messages, kMaxReplyTokens, never_cancelled, kTemperature));

    std::vector<std::string> points = key_points_of_reply(reply);
    if (points.empty()) return points;
    std::string stored;
    // Writes the form that parse_string_array reads back on the next call.
    common::JsonWriter(stored).string_list(points);
    QD_TRY(store.set_setting(key, stored));
    return points;
}

}  // namespace commands
