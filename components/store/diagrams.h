// The diagrams kept beside a page: from its script, from the local scan of
// its text, and from spoken answers. Specifications are opaque text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace store {

struct PageDiagramRecord {
    std::int64_t page = 0;
    std::string source;               // "script" or "local"
    std::optional<std::string> mode;  // study style id without its language; none for local diagrams
    std::optional<std::int64_t> sentence_index;
    std::optional<std::string> anchor;
    std::string spec;

    bool operator==(const PageDiagramRecord&) const = default;
};

struct AnswerDiagramRecord {
    std::int64_t id = 0;
    std::int64_t page = 0;
    std::string question;
    std::string answer;
    std::optional<std::string> anchor;
    std::string spec;
    std::string created_at;

    bool operator==(const AnswerDiagramRecord&) const = default;
};

}  // namespace store
