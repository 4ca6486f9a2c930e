/*
 * Builds a table of server behaviours, each paired with the outcome a client must show against it,
 * and finds a loopback address for the case where no server runs. A variant is plain data: held
 * models decide between lesson and refusal, scripted replies fix the content and pauses of the
 * stream, limits say how long the client waits, and the outcome holds the text, failure and
 * wording to compare. Variants about models are built by held_by, and those about the reply itself
 * by answered, which leaves the held models unset. Order inside a reply matters, since its steps
 * are played as a sequence.
 */
#include "llmtest/server_variants.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace llmtest {

namespace {

using namespace std::chrono_literals;
using llm::FailureKind;

// Short limits, so that the slow variants take a second or two.
constexpr llm::Limits kShort{.connect = 2000ms, .first_words = 1500ms, .between_bytes = 300ms};

// The delta stays empty, so the chunk brings a finish reason and no text. It is serialised from
// the client library's own chunk type instead of being written by hand as the role chunk below is.
std::string finish_chunk(std::string_view reason) {
    llm::Chunk chunk;
    chunk.choices.push_back({llm::Delta{}, std::string(reason)});
    return nlohmann::json(chunk).dump();
}

// Its content is an empty string: the stream has begun, but there is no text yet to hand over.
const std::string kRoleChunk = R"({"choices":[{"index":0,"delta":{"role":"assistant","content":""}}]})";

// The two pieces join to "Evaporation moves water.", the text that the successful variants built
// on this reply expect in handed.
Reply lesson() { return Reply::pieces({"Evaporation ", "moves water."}); }

// Limits stay unset, so these variants run with the client's own. The model is the one the client
// asks for first, which need not be among the held ones.
Variant held_by(std::string name, HeldModels held, Outcome expected, std::string model = "gpt-4o-mini") {
    Variant v{.name = std::move(name), .model = std::move(model), .held = std::move(held)};
    // One lesson is enough even where two chat requests are expected, because the refusal of the
    // first comes from the held models and not from this list.
    v.replies.push_back(lesson());
    v.expected = std::move(expected);
    return v;
}

// The asked model keeps its default and held stays empty, so the first chat request already meets
// the scripted replies.
Variant answered(std::string name, std::vector<Reply> replies, Outcome expected,
                 std::optional<llm::Limits> limits = std::nullopt) {
    return Variant{.name = std::move(name), .replies = std::move(replies), .limits = limits,
                   .expected = std::move(expected)};
}

}  // namespace

std::vector<Variant> server_variants() {
    std::vector<Variant> v;
    // Setting names that a learner needs when the client cannot pick a model alone; they are added
    // to the expected words of the variants that offer a choice.
    const std::vector<std::string> choose = {"Tutor model", "OPENAI_MODEL"};
    // The first list is taken by value and extended, so choose itself stays unchanged for the next
    // variant.
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    // The model's name.
    v.push_back(held_by("Ollama holding one model, gpt-4o-mini asked for", {{"llama3.2:latest"}, ModelRefusal::Ollama},
                        {.handed = "Evaporation moves water.",
                         .words = {"offers only the model \"llama3.2:latest\"", "instead of \"gpt-4o-mini\""},
                         .last_model = "llama3.2:latest", .chat_requests = 2}));
    // With three models there is no single obvious replacement, so the client must stop after one
    // chat request and name them all. Setting never replaces its default list, which is why
    // "internet" is repeated here and in the other variants that set it.
    v.push_back(held_by("Ollama holding several models",
                        {{"llama3.2:latest", "qwen2.5:7b", "mistral:latest"}, ModelRefusal::Ollama},
                        {.failure = FailureKind::ModelNotOffered,
                         .words = with({"no model \"gpt-4o-mini\" (HTTP 404)", "try pulling it first",
                                        "\"llama3.2:latest\", \"qwen2.5:7b\" and \"mistral:latest\""},
                                       choose),
                         .never = {"internet", "OPENAI_BASE_URL", "account"}, .chat_requests = 1}));
    // The server resolves the short name through the ":latest" rule, so there is no refusal: one
    // request is sent, and it keeps the name "llama3.2" as asked.
    v.push_back(held_by("Ollama holding llama3.2:latest, llama3.2 asked for", {{"llama3.2:latest"}, ModelRefusal::Ollama},
                        {.handed = "Evaporation moves water.", .last_model = "llama3.2", .chat_requests = 1},
                        "llama3.2"));
    // As with the single Ollama model, the client must switch to the only id listed and mention
    // it, here after a refusal with a differently shaped error body.
    v.push_back(held_by("vLLM serving one model", {{"Qwen/Qwen2.5-7B-Instruct"}, ModelRefusal::Vllm},
                        {.handed = "Evaporation moves water.", .words = {"\"Qwen/Qwen2.5-7B-Instruct\""},
                         .last_model = "Qwen/Qwen2.5-7B-Instruct"}));
    v.push_back(held_by("LM Studio with two models loaded",
                        {{"qwen2.5-7b-instruct", "llama-3.2-3b-instruct"}, ModelRefusal::LmStudio},
                        {.failure = FailureKind::ModelNotOffered,
                         .words = with({"no model \"gpt-4o-mini\"", "\"qwen2.5-7b-instruct\""}, choose),
                         .never = {"internet", "OPENAI_BASE_URL"}}));
    // The listed "openai/gpt-4o-mini" is not equal to the asked "gpt-4o-mini", so the request is
    // refused and must not be retried. The message has to put that closest id first although it is
    // fifth in the list, and "(and 2 more)" means that five of the seven ids are named.
    v.push_back(held_by("OpenRouter, whose ids carry the vendor",
                        {{"anthropic/claude-3.5-sonnet", "meta-llama/llama-3.1-8b-instruct", "openai/gpt-4o",
                          "google/gemini-flash-1.5", "openai/gpt-4o-mini", "mistralai/mistral-7b-instruct",
                          "qwen/qwen-2.5-72b-instruct"},
                         ModelRefusal::OpenRouter},
                        {.failure = FailureKind::ModelNotOffered,
                         .words = with({"(HTTP 400)", "is not a valid model ID", "It offers \"openai/gpt-4o-mini\", ",
                                        "(and 2 more)"},
                                       choose),
                         .never = {"internet", "account"}, .chat_requests = 1}));
    // The refusal has status 400 and the type "invalid_request_error", so the missing model can be
    // told only from the message text.
    v.push_back(held_by("llama-server holding several models", {{"qwen2.5-coder", "gemma-3-4b"}, ModelRefusal::LlamaServer},
                        {.failure = FailureKind::ModelNotOffered,
                         .words = with({"no model \"gpt-4o-mini\" (HTTP 400)", "\"qwen2.5-coder\" and \"gemma-3-4b\""},
                                       choose),
                         .never = {"internet", "account"}}));
    // A 500 usually suggests a passing server fault, but here waiting would not help, so the
    // advice to wait is among the forbidden words.
    v.push_back(held_by("LocalAI without the model (500)", {{"phi-2", "llama-3.2-1b"}, ModelRefusal::LocalAi},
                        {.failure = FailureKind::ModelNotOffered,
                         .words = with({"no model \"gpt-4o-mini\" (HTTP 500)", "\"phi-2\" and \"llama-3.2-1b\""}, choose),
                         .never = {"internet", "Wait a moment"}, .chat_requests = 1}));
    // The last initialiser sets listed to false, so "models" answers 404. The client cannot learn
    // that "llama3.2" is held, and its words can only ask for the name of a model in general.
    v.push_back(held_by("A server without a model list", {{"llama3.2"}, ModelRefusal::Ollama, false},
                        {.failure = FailureKind::ModelNotOffered,
                         .words = {"no model \"gpt-4o-mini\"", "the name of a model it runs", "OPENAI_MODEL"},
                         .never = {"internet", "OPENAI_BASE_URL"}, .chat_requests = 1}));
    // Two models are listed, yet the client must not give up as it does with several others:
    // "gpt-4o-mini" is held under exactly that name, so the second request uses it and gets the
    // lesson.
    v.push_back(held_by("OpenAI: a mistyped model falls back to gpt-4o-mini", {{"gpt-4o", "gpt-4o-mini"}, ModelRefusal::OpenAi},
                        {.handed = "Evaporation moves water.", .last_model = "gpt-4o-mini", .chat_requests = 2},
                        "gpt-4o-minii"));

    // A prompt longer than the model's context.
    v.push_back(answered(
        "OpenAI: context length exceeded",
        {Reply::status(400, R"({"error":{"message":"This model's maximum context length is 128000 tokens. However, your messages resulted in 130512 tokens. Please reduce the length of the messages.","type":"invalid_request_error","param":"messages","code":"context_length_exceeded"}})")},
        {.failure = FailureKind::PromptTooLong, .words = {"This page is too long", "(HTTP 400)", "maximum context length"},
         .never = {"internet", "account", "no model"}, .chat_requests = 1}));
    // The numbers agree with the message: 5120 prompt tokens against a context of 4096. The advice
    // differs from the hosted case, since a learner who runs the server can enlarge the context.
    v.push_back(answered(
        "llama-server: the request exceeds the context size",
        {Reply::status(400, R"({"error":{"code":400,"message":"the request exceeds the available context size, try increasing it","type":"exceed_context_size_error","n_prompt_tokens":5120,"n_ctx":4096}})")},
        {.failure = FailureKind::PromptTooLong, .words = {"too long", "larger context size"}, .chat_requests = 1}));
    // Neither the type nor the code is specific to length, so the message has to decide. It counts
    // 4400 + 800 = 5200 tokens against 4096, and its words "This model's" must not turn it into a
    // missing-model failure.
    v.push_back(answered(
        "vLLM: the model's maximum context length",
        {Reply::status(400, R"({"object":"error","message":"This model's maximum context length is 4096 tokens. However, you requested 5200 tokens (4400 in the messages, 800 in the completion).","type":"BadRequestError","param":null,"code":400})")},
        {.failure = FailureKind::PromptTooLong, .words = {"too long"}, .never = {"internet", "no model"},
         .chat_requests = 1}));

    // Slow heads and slow streams, against short limits.
    v.push_back(answered("The head comes with the first token", {std::move(lesson().head_after(700ms))},
                         {.handed = "Evaporation moves water."}, kShort));
    // The 800 ms pause is longer than the 300 ms allowed between bytes but shorter than the 1500
    // ms for the first words, so this succeeds only if the longer limit holds until text arrives.
    v.push_back(answered("The first token long after the head",
                         {std::move(Reply::stream().sleep(800ms).piece("Late ").piece("words.").done())},
                         {.handed = "Late words."}, kShort));
    // The role event is data without text. If it ended the wait for the first words, the 300 ms
    // limit would apply and the 800 ms pause would fail the stream.
    v.push_back(answered("A role event, then the first token long after",
                         {std::move(Reply::stream().event(kRoleChunk).sleep(800ms).piece("Late words.").done())},
                         {.handed = "Late words."}, kShort));
    {
        // Each pause of 60 ms is well under the 300 ms limit, while the 24 pauses add up to 1440
        // ms. The limit between bytes must therefore start afresh with each piece and not cover
        // the stream as a whole.
        Reply drip = Reply::stream();
        std::string all;
        for (int i = 0; i < 24; ++i) {
            drip.sleep(60ms).piece("word ");
            all += "word ";
        }
        v.push_back(answered("A slow stream that keeps coming for longer than any one wait", {std::move(drip.done())},
                             {.handed = all}, kShort));
    }
    // Once text has come, the 300 ms limit applies, so the 1200 ms pause ends the stream even
    // though it is below the 1500 ms for the first words. The text handed over before the pause
    // stays, and "answer." must not appear.
    v.push_back(answered("A stream that falls silent",
                         {std::move(Reply::stream().piece("Half an ").sleep(1200ms).piece("answer.").done())},
                         {.handed = "Half an ", .failure = FailureKind::TimedOut,
                          .words = {"on this computer", "still running"}},
                         kShort));
    // The head takes 2500 ms against a limit of 1500 ms, so nothing is handed over before the
    // failure.
    v.push_back(answered("No head within the wait for the first words", {std::move(lesson().head_after(2500ms))},
                         {.failure = FailureKind::TimedOut, .words = {"took too long"}}, kShort));

    // How the stream ends.
    v.push_back(answered("Cut at the token limit",
                         {std::move(Reply::stream().piece("The water cycle has").piece(" three")
                                        .event(finish_chunk("length")).done())},
                         {.handed = "The water cycle has three", .cut = true}));
    // The end marker after the error must not make the reply count as complete: the text so far is
    // kept and the failure is reported beside it.
    v.push_back(answered("An error object inside the stream, then the end marker",
                         {std::move(Reply::stream().piece("Part of ")
                                        .event(R"({"error":{"message":"upstream provider overloaded","code":502}})")
                                        .done())},
                         {.handed = "Part of ", .failure = FailureKind::ReplyFailed,
                          .words = {"broke off its reply", "upstream provider overloaded"}}));
    // This line has no "data:" prefix, so a reader that skips fields it does not know would miss
    // the error and take the stream for a success.
    v.push_back(answered("An error line inside the stream",
                         {std::move(Reply::stream().piece("Part of ")
                                        .raw("error: {\"message\":\"llama runner process has terminated\"}\n\n")
                                        .done())},
                         {.handed = "Part of ", .failure = FailureKind::ReplyFailed,
                          .words = {"llama runner process has terminated"}}));
    // The finish reason is the only sign of trouble here. There is no error text to repeat, so no
    // particular words are expected.
    v.push_back(answered("finish_reason error",
                         {std::move(Reply::stream().piece("Part of ").event(finish_chunk("error")).done())},
                         {.handed = "Part of ", .failure = FailureKind::ReplyFailed}));
    // A well-formed stream with a role and an end marker but no text counts as a failure, not as
    // an empty success.
    v.push_back(answered("An empty reply", {std::move(Reply::stream().event(kRoleChunk).done())},
                         {.failure = FailureKind::EmptyReply, .words = {"empty reply"}}));
    // In server-sent events, data lines of one event are joined by a newline. The break falls
    // between two JSON tokens, where a newline is plain whitespace, so the joined text parses and
    // gives "joined"; neither line is valid JSON alone.
    v.push_back(answered("One event over two data lines",
                         {std::move(Reply::stream()
                                        .raw("data: {\"choices\":[{\"delta\":\ndata: {\"content\":\"joined\"}}]}\n\n")
                                        .piece(" and more.")
                                        .done())},
                         {.handed = "joined and more."}));

    // Thinking written into the reply.
    v.push_back(answered("A thinking block before the lesson",
                         {Reply::pieces({"<think>", "The learner wants", " evaporation.</think>", "\n\n", "Water rises ",
                                         "as vapour."})},
                         {.handed = "Water rises as vapour."}));
    // Both tags are split, "<th" + "ink>" and "</thi" + "nk>", so the client has to hold back a
    // possible start of a tag until the next piece settles it. The newline before the block must
    // not be handed over either.
    v.push_back(answered("A thinking block cut across pieces",
                         {Reply::pieces({"\n<th", "ink>plan</thi", "nk>Real text."})}, {.handed = "Real text."}));
    // All the text belongs to the open block, so nothing is left to hand over and the result is
    // the same failure as for a reply without text.
    v.push_back(answered("Thinking that never closes", {Reply::pieces({"<think>", "still thinking"})},
                         {.failure = FailureKind::EmptyReply}));

    // Nobody home.
    v.push_back(Variant{.name = "Nothing listening on 127.0.0.1", .not_running = true,
                        .expected = {.failure = FailureKind::NoNetwork, .words = {"on this computer", "running"}}});
    return v;
}

// The socket is bound but never put into listening, so the address is a real loopback port with no
// server behind it.
std::string address_without_server() {
    // A port the system handed out and took back at once.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing leaves the port at 0, which asks the system to choose a free one in bind.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    // The chosen port is known only after bind, so the address is read back into the same
    // structure before the socket is closed.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    // The port is stored in network byte order and must be converted before it is printed.
    return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/v1";
}

}  // namespace llmtest
