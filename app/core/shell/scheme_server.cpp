// The program's scheme server and the content of each new page.
#include "shell/internal/gtk_app.h"

#include "common/text_case.h"
#include "shell/page_api.h"

namespace shell {

// Supplies web pages with their content and with the web context they run in. web_context builds
// one shared context on first use and registers serve for the program's scheme, so page loads come
// back here; serve looks the path up in the assets and takes the type from content_type_for.
// new_content_manager prepares the script, token included, that a page runs at document start.
// With automation on, on_automation_started hands a session the program's existing view.
std::string content_type_for(std::string_view path) {
    auto dot = path.rfind('.');
    // A path without a dot gives an empty extension, which misses the table like an unknown one:
    // "/README" becomes application/octet-stream, while "/img/Logo.PNG" is lowered to "png" and
    // becomes image/png.
    std::string ext = dot == std::string_view::npos ? "" : common::ascii_lower(path.substr(dot + 1));
    static const std::map<std::string, std::string> types = {
        {"html", "text/html"},        {"htm", "text/html"},           {"js", "text/javascript"},
        {"mjs", "text/javascript"},   {"css", "text/css"},            {"json", "application/json"},
        {"png", "image/png"},         {"jpg", "image/jpeg"},          {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},         {"webp", "image/webp"},         {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},      {"txt", "text/plain"},          {"md", "text/markdown"},
        {"wasm", "application/wasm"}, {"glb", "model/gltf-binary"},   {"woff2", "font/woff2"},
    };
    auto found = types.find(ext);
    return found == types.end() ? "application/octet-stream" : found->second;
}

namespace gtk {

namespace fs = std::filesystem;

// The program's scheme: files from the context's assets; anything else is 404.
void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    std::string prefix = fmt::format("{}://{}/", kScheme, kHost);
    std::optional<std::string> body;
    std::string key;
    if (uri.starts_with(prefix)) {
        const char* raw = webkit_uri_scheme_request_get_path(request);
        // The result is null for a malformed escape, and the key is then empty. A path of
        // "/a%20b.css" becomes the key "/a b.css".
        char* decoded = g_uri_unescape_string(raw ? raw : "/", nullptr);
        key = decoded ? decoded : "";
        g_free(decoded);
        if (app->context().assets) body = app->context().assets->get(key);
    }
    // A 404 needs a stream too, so a missing body becomes zero bytes. g_bytes_new copies the data,
    // so the stream does not depend on body.
    GBytes* bytes = body ? g_bytes_new(body->data(), body->size()) : g_bytes_new(nullptr, 0);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    if (body) {
        std::string type = content_type_for(key);
        webkit_uri_scheme_response_set_content_type(response, type.c_str());
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        const std::string& policy = app->context().content_security_policy;
        // The policy governs documents, so it goes out with HTML alone; an empty policy adds no
        // header.
        if (type == "text/html" && !policy.empty()) {
            SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
            soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
            webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
        }
    } else {
        webkit_uri_scheme_response_set_content_type(response, "text/plain");
        webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request and the stream hold their own references by now; these calls drop the ones taken
    // here.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

WebKitWebContext* GtkApp::web_context() {
    if (web_context_) return web_context_;
    // The first window's flag decides for all windows, because they share this context. With no
    // windows configured, the data goes to disk.
    bool incognito = !context_->windows.empty() && context_->windows.front().incognito;
    WebKitWebsiteDataManager* data;
    if (incognito) {
        data = webkit_website_data_manager_new_ephemeral();
    } else {
        auto base = data_dir() / "webview";
        auto cache = user_folder("XDG_CACHE_HOME", ".cache") / context_->identifier / "webview";
        data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr);
    }
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    std::string scheme(kScheme);
    // serve receives this application as its data and no destroy notify is given, so the
    // application must outlive the context.
    webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), serve, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    watch_downloads(web_context_);
    for (const auto& [host, file] : context_->allowed_certificates) {
        GError* error = nullptr;
        GTlsCertificate* certificate = g_tls_certificate_new_from_file(file.c_str(), &error);
        // An unreadable file is reported and skipped, so the remaining hosts still get their
        // certificates.
        if (certificate == nullptr) {
            std::fprintf(stderr, "Could not read the certificate %s: %s\n", file.c_str(), error->message);
            g_error_free(error);
            continue;
        }
        // The exception covers this certificate on this host; other hosts keep the normal check.
        webkit_web_context_allow_tls_certificate_for_host(web_context_, certificate, host.c_str());
        g_object_unref(certificate);
    }
    if (context_->automation) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    return web_context_;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->context().product_name.c_str());
    // Parts that sscanf does not reach stay 0: version "2.5" is reported as 2.5.0.
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(app->context().version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The session asks for a view through this signal and gets one that already exists.
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                         return static_cast<GtkApp*>(data)->automation_view();
                     }),
                     app);
}

WebKitUserContentManager* GtkApp::new_content_manager() {
    auto* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "shell", nullptr);
    // The page API comes first, so that plugin scripts, and after them the context's own scripts,
    // can build on it.
    std::string source = page_api_script(*context_, token_);
    for (auto& plugin : plugins_) source += "\n" + plugin->page_script();
    for (auto& script : context_->page_scripts) source += "\n" + script;
    std::string allowed = fmt::format("{}://{}/*", kScheme, kHost);
    // WebKit expects a null-terminated array, and the string behind the pointer must live until
    // the script object is made.
    const char* allow_list[] = {allowed.c_str(), nullptr};
    // The source contains the call token, so it goes only into the top frame and only on pages
    // under the program's own address. Document start puts it ahead of the page's own scripts.
    auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    return manager;
}

}  // namespace gtk
}  // namespace shell
