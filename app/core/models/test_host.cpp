/*
 * In the automation build, reads a JSON description named by an environment variable and rewrites
 * the context's assets and certificate file from it. The description is checked before the context
 * is touched, so a bad one changes nothing. In other builds the function is empty.
 */
#include "models/test_host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace models {

#ifdef QUORINDEL_AUTOMATION
namespace {

// "https://host/a/b" on `host` ("https://127.0.0.1:9"): "https://127.0.0.1:9/a/b".
std::string on_host(const std::string& url, const std::string& host) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    auto path = url.find('/', scheme + 3);
    return host + (path == std::string::npos ? std::string("/") : url.substr(path));
}

}  // namespace

void apply_test_host(ModelsContext& context) {
    const char* file = std::getenv("QUORINDEL_TEST_MODELS");
    if (!file || !*file) return;
    std::ifstream in(file);
    // An unreadable or malformed file yields a discarded value instead of an exception; it is no
    // object and ends in the message below.
    auto config = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!config.is_object() || !config.value("host", nlohmann::json()).is_string()) {
        std::fprintf(stderr, "QUORINDEL_TEST_MODELS: %s is not a test host description\n", file);
        return;
    }
    const std::string host = config["host"].get<std::string>();
    if (auto ca = config.find("ca_file"); ca != config.end() && ca->is_string()) context.ca_file = ca->get<std::string>();
    const nlohmann::json none = nlohmann::json::object();
    auto given = config.find("stand_ins");
    const nlohmann::json& stand_ins = given != config.end() && given->is_object() ? *given : none;
    for (auto& asset : context.assets) {
        asset.url = on_host(asset.url, host);
        auto stand_in = stand_ins.find(asset.id);
        if (stand_in == stand_ins.end() || !stand_in->is_object()) continue;
        if (auto sha = stand_in->find("sha256"); sha != stand_in->end() && sha->is_string())
            asset.sha256 = sha->get<std::string>();
        // A size of 611 is taken; -1 or 6.5 is ignored and the manifest's size stays.
        if (auto bytes = stand_in->find("bytes"); bytes != stand_in->end() && bytes->is_number_unsigned())
            asset.bytes = bytes->get<std::uint64_t>();
    }
}
#else
void apply_test_host(ModelsContext&) {}
#endif

}  // namespace models
