// Study notes in Markdown from what a learner studied in one selection of a
// book: one tutor completion over the material as the page gathered it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "llm/client.h"
#include "llm/message.h"

namespace commands {

struct StudyNotesRequest {
    std::string title;      // the book's stored title
    std::string selection;  // the page's label of the selection, unchecked
    std::string language;   // the book's output language code
    std::string material;   // as sent, not trimmed
    std::shared_ptr<const llm::Client> client;
};

// The system instruction and the request text, in that order.
std::vector<llm::Message> study_notes_messages(const StudyNotesRequest& request);

// The notes as the model wrote them, or "Could not extract notes: " and the
// failure with its causes. Runs on the blocking pool and holds no lock; it
// cannot be cancelled once started.
common::Result<std::string> extract_study_notes_blocking(StudyNotesRequest request);

}  // namespace commands
