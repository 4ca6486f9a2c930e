// The tutor client's own cost per streamed piece against the loopback chat
// server. StreamCompletion runs the whole routine; RawLines reads the same
// event stream through the bare HTTP agent without looking at it, so the
// difference between the two per-piece times is the client's overhead
// (line checks, chunk parsing, statistics, the handler call). ChunkParse is
// the parse of one event payload alone.
#include <benchmark/benchmark.h>

#include "common/http_client.h"
#include "llm/client.h"
#include "llmtest/chat_server.h"

namespace {

// Shared by the scripted reply and by RawLines, which adds this number per reply instead of
// counting pieces.
constexpr int kPieces = 2000;

llmtest::Reply make_reply() {
    llmtest::Reply reply = llmtest::Reply::stream();
    // Every tenth piece (i = 9, 19, ...) closes a sentence, so 200 of the 2000 carry a full stop.
    for (int i = 0; i < kPieces; ++i) reply.piece(i % 10 == 9 ? " word." : " word");
    reply.usage(1200, 1024).done();
    return reply;
}

const std::vector<llm::Message> kMessages = {llm::Message::system("You are a patient tutor."),
                                             llm::Message::user("Explain photosynthesis to a child.")};

void StreamCompletion(benchmark::State& state) {
    llmtest::ChatServer server;
    const llmtest::Reply reply = make_reply();
    llm::Client client({server.base_url(), "sk-bench", "gpt-4o-mini", "none", std::nullopt});
    std::atomic<bool> cancel{false};
    uint64_t pieces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration uses up one scripted reply, so one is pushed before the request; the
        // clock stands still meanwhile, which keeps the cost of queueing out of the result.
        server.push(reply);
        state.ResumeTiming();
        size_t bytes = 0;
        auto stats = client.stream_completion(kMessages, 1000, cancel, 0.3f, [&](std::string_view p) {
            // The handler does next to nothing, so the time measured is the client's and not the
            // caller's. Returning true keeps the stream going to its end.
            bytes += p.size();
            return true;
        });
        if (!stats) {
            state.SkipWithError(stats.error().display().c_str());
            break;
        }
        benchmark::DoNotOptimize(bytes);
        pieces += stats->deltas;
    }
    // A rate divided into one gives seconds per piece: 20000 pieces in 0.1 s are 200000 per
    // second, shown as 5 microseconds.
    state.counters["per_piece"] =
        benchmark::Counter(static_cast<double>(pieces), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(StreamCompletion)->Unit(benchmark::kMillisecond);

void RawLines(benchmark::State& state) {
    llmtest::ChatServer server;
    const llmtest::Reply reply = make_reply();
    common::http::Agent agent;
    common::http::Request request;
    request.method = "POST";
    request.url = server.base_url() + "/chat/completions";
    request.headers = {{"Authorization", "Bearer sk-bench"}, {"Accept", "text/event-stream"}};
    request.body = "{}";
    uint64_t pieces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        server.push(reply);
        state.ResumeTiming();
        auto response = agent.send(request);
        if (!response) {
            state.SkipWithError(response.error().display().c_str());
            break;
        }
        // Made anew for each response, as it reads from that one body.
        common::http::LineReader lines(*response, 8192);
        size_t count = 0;
        while (true) {
            auto line = lines.next();
            if (!line || !*line) break;
            count += (*line)->size();
        }
        // Keeps the byte count alive, so the optimiser cannot drop the work that produced it.
        benchmark::DoNotOptimize(count);
        // The lines are not parsed here, so the scripted number stands in; both benchmarks then
        // divide by the same kind of piece.
        pieces += kPieces;
    }
    state.counters["per_piece"] =
        benchmark::Counter(static_cast<double>(pieces), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(RawLines)->Unit(benchmark::kMillisecond);

void ChunkParse(benchmark::State& state) {
    // Built once outside the loop, so that only the parse is timed.
    const std::string payload =
        R"({"id":"chatcmpl-1","object":"chat.completion.chunk","created":1,"model":"gpt-4o-mini",)"
        R"("choices":[{"index":0,"delta":{"content":" photosynthesis"},"finish_reason":null}],"usage":null})";
    for (auto _ : state) benchmark::DoNotOptimize(llm::Chunk::parse(payload));
}
BENCHMARK(ChunkParse);

}  // namespace
