// The model the learner chose against the models the tutor's server offers:
// reading the server's model list, telling whether a name is on it, and the
// words that name the models it offers and say how to choose one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace llm {

// The ids of a model list ({"data": [{"id": ...}, ...]}, as the "models"
// request answers), in its order; nothing when the body is no such list.
std::optional<std::vector<std::string>> offered_models(std::string_view body);

// The name is on the list; "llama3.2" also names "llama3.2:latest", as the
// servers that tag their models resolve it.
bool offers(const std::vector<std::string>& offered, std::string_view model);

// Up to five of the offered models, quoted: those whose id ends in
// "/<model>" first (a vendor-prefixed id), then those that hold the name,
// then the rest in the list's order; '"a", "b" and "c"', with "(and N more)"
// after a longer list.
std::string name_models(std::string_view model, const std::vector<std::string>& offered);

// How the learner chooses another model, without a final full stop.
std::string how_to_choose_model(bool models_named);

// What the client does about a chosen model after reading the list.
struct ModelCheck {
    std::optional<std::string> use;     // the model to ask for instead
    std::optional<std::string> notice;  // what the learner is told, once
};

// Nothing when the model is offered or the list is empty; the one offered
// model when there is only one; otherwise the words that name the models.
ModelCheck check_model(std::string_view chosen, const std::vector<std::string>& offered);

}  // namespace llm
