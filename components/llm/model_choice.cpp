/*
 * Checks the chosen model name against the list a tutor server publishes and words the outcome for
 * the learner. The ids are first read from the server's JSON body, then compared with the choice.
 * On a mismatch the result is either the sole model on offer as a replacement, or a sentence
 * naming the closest ids and how to pick one. The functions keep no state between calls.
 */
#include "llm/model_choice.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace llm {

namespace {

constexpr size_t kModelsNamed = 5;

// A missing tag equals ":latest" in either direction: "m" matches "m:latest", but not "m:small".
// The comparison is case-sensitive.
bool same_model(std::string_view id, std::string_view model) {
    if (id == model) return true;
    constexpr std::string_view kLatest = ":latest";
    return (id.ends_with(kLatest) && id.substr(0, id.size() - kLatest.size()) == model) ||
           (model.ends_with(kLatest) && model.substr(0, model.size() - kLatest.size()) == id);
}

}  // namespace

// Nothing is returned when the body is not a JSON object with a "data" array; an empty list means
// the array held no usable id. Bad entries are passed over singly, so
// {"data":[{"id":"a"},{"id":""},7]} gives just "a".
std::optional<std::vector<std::string>> offered_models(std::string_view body) {
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    auto data = parsed.find("data");
    if (data == parsed.end() || !data->is_array()) return std::nullopt;
    std::vector<std::string> ids;
    for (const auto& entry : *data) {
        if (!entry.is_object()) continue;
        auto id = entry.find("id");
        if (id != entry.end() && id->is_string() && !id->get<std::string>().empty())
            ids.push_back(id->get<std::string>());
    }
    return ids;
}

bool offers(const std::vector<std::string>& offered, std::string_view model) {
    return std::any_of(offered.begin(), offered.end(), [&](const std::string& id) { return same_model(id, model); });
}

std::string name_models(std::string_view model, const std::vector<std::string>& offered) {
    auto rank = [&](const std::string& id) {
        // For the model "m", "org/m" ranks 0, "m-large" 1 and "other" 2. The size test comes first
        // so that the index before the suffix cannot wrap below zero.
        if (!model.empty() && id.size() > model.size() && id.ends_with(model) && id[id.size() - model.size() - 1] == '/')
            return 0;
        if (!model.empty() && id.find(model) != std::string::npos) return 1;
        return 2;
    };
    std::vector<const std::string*> order;
    for (const std::string& id : offered) order.push_back(&id);
    // Stability keeps the server's order within a rank, and for an empty model name the whole list
    // stays as it came.
    std::stable_sort(order.begin(), order.end(), [&](auto* a, auto* b) { return rank(*a) < rank(*b); });

    const size_t named = std::min(order.size(), kModelsNamed);
    std::string out;
    for (size_t i = 0; i < named; ++i) {
        if (i > 0) out += i + 1 == named ? " and " : ", ";
        out += fmt::format("\"{}\"", *order[i]);
    }
    // With seven ids, five are quoted, the last two of them joined by " and ", and " (and 2 more)"
    // follows.
    if (order.size() > named) out += fmt::format(" (and {} more)", order.size() - named);
    return out;
}

// Ends without a full stop because check_model adds it. Passing true makes it say "one of them",
// so the names must come just before.
std::string how_to_choose_model(bool models_named) {
    return fmt::format("Enter {} as Tutor model in Voice & settings, or start Quorindel with OPENAI_MODEL set to it",
                       models_named ? "one of them" : "the name of a model it runs");
}

ModelCheck check_model(std::string_view chosen, const std::vector<std::string>& offered) {
    // An empty list proves nothing about the choice, so it raises no objection, just as a match
    // does.
    if (offered.empty() || offers(offered, chosen)) return {};
    if (offered.size() == 1)
        return {offered.front(), fmt::format("Your tutor server offers only the model \"{}\", so Quorindel uses it "
                                             "instead of \"{}\".",
                                             offered.front(), chosen)};
    // With several models on offer none is picked for the learner: the replacement stays empty and
    // only the message is filled.
    return {std::nullopt, fmt::format("Your tutor server does not offer the model \"{}\". It offers {}. {}.", chosen,
                                      name_models(chosen, offered), how_to_choose_model(true))};
}

}  // namespace llm
