// The fixed instruction paragraphs the tutor prompts are assembled from. The
// builders join them with the separators written out where they are used, so
// each paragraph's leading or trailing space (noted below) is part of it.
#pragma once

#include <array>
#include <string_view>

#include "answer/prompts/mode.h"

namespace answer::prompts {

// The reply is spoken by the voice: plain sentences, symbols said in words.
extern const std::string_view kSpeechRules;
extern const std::string_view kConceptFirst;
extern const std::string_view kTeachForUnderstanding;
extern const std::string_view kBuildInterest;
extern const std::string_view kSubjectRules;
// Defines the "@@DIAGRAM" line that narration and answers cut out of replies.
extern const std::string_view kDiagramRule;
// Begins with a space.
extern const std::string_view kStartingFromZero;

// One page instruction per study style, indexed by the style's index.
extern const std::array<std::string_view, kModeCount> kPageInstructions;

// Pieces of the page, section, story and overview prompts.
extern const std::string_view kPageIntro;          // ends with a space
extern const std::string_view kPageCore;           // begins with a space
extern const std::string_view kPageRules;          // begins and ends with a space
extern const std::string_view kContinuityOpen;
extern const std::string_view kContinuityClose;    // begins with a double quote
extern const std::string_view kSectionIntro;
extern const std::string_view kSectionTail;        // begins and ends with a space
extern const std::string_view kStoryDirective;     // ends with a space
extern const std::string_view kOverviewInstruction;  // ends with a space

// Pieces of the answer prompt.
extern const std::string_view kAnswerOpen;         // ends with the opening quote of the title
extern const std::string_view kAnswerFirst;        // closes the title, ends before the word limit
extern const std::string_view kAnswerSecond;       // begins " words;", ends with a line feed
extern const std::string_view kAnswerFollowUps;
extern const std::string_view kConversationHead;
extern const std::string_view kConversationTail;
extern const std::string_view kHeardHead;
extern const std::string_view kHighlightOpen;      // ends with a double quote
extern const std::string_view kHighlightClose;     // begins with a double quote, ends ")\n"

}  // namespace answer::prompts
