/*
 * Fills the placeholders of the page script. Token and identity go in as JSON, which quotes and
 * escapes them; the identity goes last, so its text is not searched for other placeholders.
 */
#include "shell/page_api.h"

#include "common/text_replace.h"
#include "front_end/page_scripts.h"

namespace shell {

std::string page_api_script(const Context& context, const std::string& token) {
    std::string script = common::replace_all(front_end::page_script("page_api.js"), "@TOKEN@", Json(token).dump());
    Json app{{"version", context.version}, {"name", context.product_name}, {"identifier", context.identifier}};
    script = common::replace_all(script, "@AUTOMATION@", context.automation ? "true" : "false");
    return common::replace_all(script, "@APP@", app.dump(-1, ' ', true));
}

}  // namespace shell
