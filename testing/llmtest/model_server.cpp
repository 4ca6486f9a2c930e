/*
 * Puts a filter in front of a chat server's scripted replies, so that it behaves like a server
 * with a fixed set of models. The handler that hold_only installs sees a request first: a GET
 * ending in "/models" gets the list or a 404, and a chat POST for an absent model gets a refusal
 * in the chosen server's wording. For the rest it returns nullopt, which leaves the request to the
 * script, so a test scripts replies only for models that are held.
 */
#include "llmtest/model_server.h"

#include <fmt/format.h>

#include <algorithm>

namespace llmtest {

namespace {

// The suffix is added to the asked name only: "llama3.2" finds the id "llama3.2:latest", but
// asking for "llama3.2:latest" does not find a plain "llama3.2".
bool holds(const std::vector<std::string>& models, std::string_view model) {
    return std::any_of(models.begin(), models.end(), [&](const std::string& id) {
        return id == model || id == std::string(model) + ":latest";
    });
}

std::string model_list(const std::vector<std::string>& models) {
    nlohmann::json data = nlohmann::json::array();
    for (const std::string& id : models) data.push_back({{"id", id}, {"object", "model"}, {"owned_by", "library"}});
    return nlohmann::json{{"data", std::move(data)}, {"object", "list"}}.dump();
}

}  // namespace

Reply model_refusal(ModelRefusal refusal, std::string_view model) {
    const std::string name = nlohmann::json(std::string(model)).dump();  // quoted and escaped
    // The dump has a quote at each end, so it is at least two characters long and an empty name
    // gives an empty string. Cutting the quotes keeps the escapes, so a name such as a"b goes into
    // the JSON texts below as a\"b.
    const std::string bare = name.substr(1, name.size() - 2);
    switch (refusal) {
        case ModelRefusal::Ollama:
            return Reply::status(404, fmt::format(R"({{"error":{{"message":"model \"{}\" not found, try pulling it first","type":"api_error","param":null,"code":null}}}})", bare));
        case ModelRefusal::Vllm:
            return Reply::status(404, fmt::format(R"({{"object":"error","message":"The model `{}` does not exist.","type":"NotFoundError","param":null,"code":404}})", bare));
        case ModelRefusal::LmStudio:
            return Reply::status(404, fmt::format(R"({{"error":{{"message":"Model '{}' not found. Load it first.","type":"invalid_request_error","param":"model","code":"model_not_found"}}}})", bare));
        case ModelRefusal::OpenAi:
            return Reply::status(404, fmt::format(R"({{"error":{{"message":"The model `{}` does not exist or you do not have access to it.","type":"invalid_request_error","param":null,"code":"model_not_found"}}}})", bare));
        case ModelRefusal::OpenRouter:
            return Reply::status(400, fmt::format(R"({{"error":{{"message":"{} is not a valid model ID","code":400}},"user_id":"user_test"}})", bare));
        case ModelRefusal::LlamaServer:
            return Reply::status(400, fmt::format(R"({{"error":{{"code":400,"message":"model '{}' not found","type":"invalid_request_error"}}}})", bare));
        case ModelRefusal::LocalAi:
            return Reply::status(500, fmt::format(R"({{"error":{{"code":500,"message":"could not load model: rpc error: code = Unknown desc = stat /models/{}: no such file or directory","type":""}}}})", bare));
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return Reply::status(404, "{}");
}

void hold_only(ChatServer& server, HeldModels held) {
    // The handler owns the moved list, so it does not depend on the caller's copy after hold_only
    // returns.
    server.answer_first([held = std::move(held)](const Recorded& request) -> std::optional<Reply> {
        if (request.method == "GET" && request.path.ends_with("/models")) {
            if (!held.listed) return Reply::status(404, R"({"error":"Not Found"})");
            return Reply::status(200, model_list(held.models));
        }
        if (request.method != "POST" || !request.path.ends_with("/chat/completions")) return std::nullopt;
        // A body that names no model gives an empty string, which is looked up and refused like an
        // unknown name.
        const std::string model = requested_model(request);
        if (holds(held.models, model)) return std::nullopt;
        return model_refusal(held.refusal, model);
    });
}

std::string requested_model(const Recorded& request) {
    // With exceptions turned off, a malformed body parses to a discarded value, which is not an
    // object and so ends in the empty result.
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("model") || !body["model"].is_string()) return {};
    return body["model"].get<std::string>();
}

}  // namespace llmtest
