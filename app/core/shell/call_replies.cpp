// Replies to the page's calls, and the default plugin command handler.
#include "shell/internal/gtk_app.h"

#include "common/json_writer.h"

namespace shell {

void Reply::send(common::Result<JsonText> result) const {
    // The exchange sets the flag and reads its old value in one step, so even with two threads
    // only the first answer is delivered. Later ones are dropped silently, as is an answer to a
    // reply without a sink.
    if (!sink_ || sink_->answered.exchange(true)) return;
    sink_->deliver(std::move(result));
}
void Reply::ok(const Json& value) const { send(JsonText(value)); }
void Reply::ok(JsonText value) const { send(std::move(value)); }
void Reply::error(std::string message) const { send(common::fail(std::move(message))); }

Reply Reply::to(std::function<void(common::Result<Json>)> receive) {
    struct FunctionSink : Sink {
        std::function<void(common::Result<Json>)> receive;
        void deliver(common::Result<JsonText> result) override {
            if (!result) return receive(std::unexpected(std::move(result).error()));
            // Answers travel as JSON text, so a success is parsed back into a value for this
            // receiver.
            receive(Json::parse(result->text()));
        }
    };
    auto sink = std::make_shared<FunctionSink>();
    sink->receive = std::move(receive);
    return Reply(sink);
}

Reply Reply::to_page(std::function<void(std::string)> receive) {
    struct PageTextSink : Sink {
        std::function<void(std::string)> receive;
        // Success and failure both become one text, so the receiver is called in either case.
        void deliver(common::Result<JsonText> result) override { receive(page_answer_text(result)); }
    };
    auto sink = std::make_shared<PageTextSink>();
    sink->receive = std::move(receive);
    return Reply(sink);
}

// The result is already JSON and is inserted as it stands, so null gives {"ok":null}. An error
// message is plain text and must be quoted and escaped first.
std::string page_answer_text(const common::Result<JsonText>& result) {
    if (!result) {
        std::string text = "{\"err\":";
        common::append_json_string(text, common::learner_text(result.error(), "A command failed"));
        return text + "}";
    }
    return "{\"ok\":" + result->text() + "}";
}

void Plugin::handle(App&, const std::string& command, const Call& call, Reply reply) {
    (void)command;
    // Names the command in full, as the page called it, and not by the short `command` the plugin
    // received.
    reply.error(fmt::format("Command {} not found", call.name));
}

}  // namespace shell
