/*
 * Lets the page read, write and remove its sign-in entries through three plugin commands. The key
 * is checked on the calling thread; the blocking keyring call then runs on a thread of the
 * plugin's group, which sends the reply once the store has answered.
 */
#include "auth_storage_plugin.h"

#include "auth_session_store.h"
#include "common/thread_group.h"
#include "front_end/page_scripts.h"

namespace {

std::string text_arg(const shell::Call& call, const char* name) {
    return call.args.is_object() && call.args.contains(name) && call.args[name].is_string()
               ? call.args[name].get<std::string>()
               : std::string();
}

class SecureStorage : public shell::Plugin {
public:
    std::string name() const override { return "secure-storage"; }
    std::string page_script() const override { return front_end::page_script("secure_storage.js"); }

    void handle(shell::App& app, const std::string& command, const shell::Call& call, shell::Reply reply) override {
        // Keep this list in step with the worker below, which treats anything other than get or
        // set as remove.
        if (command != "get" && command != "set" && command != "remove") return Plugin::handle(app, command, call, reply);
        std::string key = text_arg(call, "key");
        if (!auth_session_store::is_session_key(key)) return reply.error("Not a sign-in storage key");
        std::string value = text_arg(call, "value");
        // The keyring may be slow to answer; the group joins the call when
        // the plugin goes.
        common::Status started = calls_.start("secure-storage", [command, key = std::move(key), value = std::move(value), reply] {
            // Works on captured copies, since the caller's references may be gone by now. The
            // reply is copied, not moved, because handle still needs it if the thread cannot
            // start.
            if (command == "get") {
                auto read = auth_session_store::read(key);
                if (!read) return reply.error(read.error().display());
                // A missing item is answered with null, which the page can tell from a stored
                // empty string.
                return *read ? reply.ok(shell::Json(**read)) : reply.ok(shell::Json(nullptr));
            }
            auto done = command == "set" ? auth_session_store::write(key, value) : auth_session_store::remove(key);
            if (!done) return reply.error(done.error().display());
            reply.ok(shell::Json(nullptr));
        });
        if (!started) reply.error(started.error().display());
    }

private:
    common::ThreadGroup calls_;
};

}  // namespace

std::unique_ptr<shell::Plugin> secure_storage_plugin() { return std::make_unique<SecureStorage>(); }
