// A reply value as finished compact JSON text: the one form in which an
// answer travels to the page. A dynamic `Json` value converts to it
// implicitly (its object members come out sorted by name, as `Json` holds
// them); a record whose members have a declared order is written by its
// record writer and handed over with `JsonText::written`, so nothing sorts it
// on the way.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace shell {

class JsonText {
public:
    // Compact text of a dynamic value; invalid UTF-8 in its strings is
    // replaced by U+FFFD, so this cannot fail.
    JsonText(const nlohmann::json& value)
        : text_(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) {}

    // Text a record writer produced; it must be exactly one compact JSON value.
    static JsonText written(std::string compact) {
        JsonText text;
        text.text_ = std::move(compact);
        return text;
    }

    const std::string& text() const { return text_; }

    bool operator==(const JsonText&) const = default;

private:
    JsonText() = default;
    std::string text_;
};

}  // namespace shell
