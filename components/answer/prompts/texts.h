// The fixed instruction paragraphs the tutor prompts are assembled from. The
// builders join them with the separators written out where they are used, so
// each paragraph's leading or trailing space (noted below) is part of it.
#pragma once

#include <array>
#include <string_view>

#include "answer/prompts/mode.h"

namespace answer::prompts {

// The reply is spoken by the voice: plain sentences, symbols said in words.
extern const std::string_view SPEECH_RULES;
extern const std::string_view CONCEPT_FIRST;
extern const std::string_view TEACH_FOR_UNDERSTANDING;
extern const std::string_view BUILD_INTEREST;
extern const std::string_view SUBJECT_RULES;
// Defines the "@@DIAGRAM" line that narration and answers cut out of replies.
extern const std::string_view DIAGRAM_RULE;
// Begins with a space.
extern const std::string_view STARTING_FROM_ZERO;

// One page instruction per study style, indexed by the style's index.
extern const std::array<std::string_view, MODE_COUNT> PAGE_INSTRUCTIONS;

// Pieces of the page, section, story and overview prompts.
extern const std::string_view PAGE_INTRO;          // ends with a space
extern const std::string_view PAGE_CORE;           // begins with a space
extern const std::string_view PAGE_RULES;          // begins and ends with a space
extern const std::string_view CONTINUITY_OPEN;
extern const std::string_view CONTINUITY_CLOSE;    // begins with a double quote
extern const std::string_view SECTION_INTRO;
extern const std::string_view SECTION_TAIL;        // begins and ends with a space
extern const std::string_view STORY_DIRECTIVE;     // ends with a space
extern const std::string_view OVERVIEW_INSTRUCTION;  // ends with a space

// Pieces of the answer prompt.
extern const std::string_view ANSWER_OPEN;         // ends with the opening quote of the title
extern const std::string_view ANSWER_FIRST;        // closes the title, ends before the word limit
extern const std::string_view ANSWER_SECOND;       // begins " words;", ends with a line feed
extern const std::string_view ANSWER_FOLLOW_UPS;
extern const std::string_view CONVERSATION_HEAD;
extern const std::string_view CONVERSATION_TAIL;
extern const std::string_view HEARD_HEAD;
extern const std::string_view HIGHLIGHT_OPEN;      // ends with a double quote
extern const std::string_view HIGHLIGHT_CLOSE;     // begins with a double quote, ends ")\n"

}  // namespace answer::prompts
