/*
 * Salvages a page script whose reply broke off, working only on the text that arrived.
 * stream_script asks cut_in_spoken_lesson whether the lesson itself is unfinished, keeps what
 * whole_sentences returns and sends rest_request once. If the rest fails or is cut in the lesson
 * too, cut_short closes the text.
 */
#include "narration/script_cut.h"

#include "common/sentences.h"
#include "common/unicode.h"
#include "diagram/marker.h"
#include "narration/script.h"

namespace runtime::narration {

namespace {

constexpr std::string_view kGoOn =
    "Your reply above stopped before its end. Go on from exactly where it stops, without repeating anything "
    "and without a greeting, and finish it as the instructions ask.";

}  // namespace

bool cut_in_spoken_lesson(std::string_view reply) {
    return reply.find(kTeachingNotesMarker) == std::string_view::npos &&
           reply.find(diagram::kMarker) == std::string_view::npos;
}

std::string whole_sentences(std::string_view reply) {
    std::string_view spoken = reply.substr(0, speakable_script_len(reply));
    std::vector<std::string> sentences = common::split_sentences(spoken);
    if (sentences.empty()) return {};
    // The last sentence is whole when a sentence could start after it.
    std::string probe(spoken);
    probe += " Next";
    const std::vector<std::string> probed = common::split_sentences(probe);
    // An unfinished ending absorbs the added word, so the count stays the same: "One. Two is"
    // gives two sentences with or without it, and the second is dropped. "One. Two." grows to
    // three and keeps both.
    if (probed.size() <= sentences.size()) sentences.pop_back();

    std::size_t end = 0;
    for (const std::string& sentence : sentences) {
        // Searching from the previous end keeps a repeated sentence from matching its earlier
        // copy.
        std::size_t at = spoken.find(sentence, end);
        if (at == std::string_view::npos) break;
        end = at + sentence.size();
    }
    return std::string(spoken.substr(0, end));
}

std::vector<llm::Message> rest_request(const std::vector<llm::Message>& messages, std::string_view kept) {
    std::vector<llm::Message> out = messages;
    out.push_back(llm::Message::assistant(std::string(kept)));
    out.push_back(llm::Message::user(std::string(kGoOn)));
    return out;
}

std::string cut_short(std::string_view kept) {
    std::string out(common::trim_unicode_whitespace(kept));
    if (!out.empty()) out += ' ';
    out += kCutShortSentence;
    return out;
}

}  // namespace runtime::narration
