// A loopback chat server that holds only some models, as learners' own
// model servers do: "models" lists them, and a chat request for any other
// model is refused in the words of the server it stands for. Requests for
// a model it holds get the scripted replies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "llmtest/chat_server.h"

namespace llmtest {

// How each kind of server turns down a model it does not have.
enum class ModelRefusal {
    Ollama,       // 404 'model "x" not found, try pulling it first'
    Vllm,         // 404 "The model `x` does not exist."
    LmStudio,     // 404 with the code "model_not_found"
    OpenAi,       // 404 "The model `x` does not exist or you do not have access to it."
    OpenRouter,   // 400 "x is not a valid model ID"
    LlamaServer,  // 400 "model 'x' not found", from a server holding several models
    LocalAi,      // 500 "could not load model: ... no such file or directory"
};

struct HeldModels {
    std::vector<std::string> models;
    ModelRefusal refusal = ModelRefusal::Ollama;
    // False: the server has no "models" route (404), so the client learns nothing from it.
    bool listed = true;
};

// The reply with which that kind of server refuses `model`.
Reply model_refusal(ModelRefusal refusal, std::string_view model);

// From now on `server` holds only these models. A name also matches the id
// with ":latest" after it, as Ollama resolves it.
void hold_only(ChatServer& server, HeldModels held);

// The model a recorded chat request asked for; empty when it named none.
std::string requested_model(const Recorded& request);

}  // namespace llmtest
