// Replies to the page's calls, and the default plugin command handler.
#include "shell/internal/gtk_app.h"

namespace shell {

// Carries the one answer to a call from its handler to the sink behind the Reply. The first send
// marks the sink answered and delivers; a later one, or one on an empty Reply, does nothing.
// Reply::to makes a plain function the sink, and Plugin::handle answers with an error by default.
void Reply::send(common::Result<Json> result) const {
    if (!sink_ || sink_->answered.exchange(true)) return;
    sink_->deliver(std::move(result));
}
void Reply::ok(Json value) const { send(std::move(value)); }
void Reply::error(std::string message) const { send(common::fail(std::move(message))); }

Reply Reply::to(std::function<void(common::Result<Json>)> receive) {
    struct FunctionSink : Sink {
        std::function<void(common::Result<Json>)> receive;
        void deliver(common::Result<Json> result) override { receive(std::move(result)); }
    };
    auto sink = std::make_shared<FunctionSink>();
    sink->receive = std::move(receive);
    return Reply(sink);
}

void Plugin::handle(App&, const std::string& command, const Call& call, Reply reply) {
    (void)command;
    reply.error(fmt::format("Command {} not found", call.name));
}

}  // namespace shell
