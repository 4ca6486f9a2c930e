/*
 * Fills the settings record the shell starts from: window, version, plugin settings, page scripts,
 * access rules, icon and front-end files. Page files come from two embedded sets behind one
 * lookup. A hosted backend is optional: when configured it adds a page script and possibly an
 * allowed certificate, while a faulty setting is reported to stderr and start-up goes on without
 * it.
 */
#include "app_context.h"

#include <cmath>
#include <cstdio>

#include "backend_config.h"
#include "front_end/embedded_files.h"
#include "front_end/page_scripts.h"
#include "permissions.h"
#include "test_backend.h"

namespace {

// Numbers that sscanf does not reach keep their default of 0: "0.1.77" gives 0, 1 and 77, while
// "2.5" would give 2, 5 and 0.
SemanticVersion parse_version(const char* text) {
    SemanticVersion version;
    std::sscanf(text, "%d.%d.%d", &version.major, &version.minor, &version.patch);
    return version;
}

shell::WindowConfig main_window() {
    shell::WindowConfig window;
    // The close handler and the window lookups in app.cpp go by this label; a different one here
    // would leave them without effect.
    window.label = "main";
    window.title = kProductName;
    window.url = "index.html";
    window.width = 1080;
    window.height = 760;
    window.min_width = 820;
    window.min_height = 620;
    window.resizable = true;
    window.maximized = false;
    window.visible = true;
    window.decorations = true;
    window.drag_drop = false;
    window.incognito = false;
    return window;
}

}  // namespace

shell::Image default_icon() {
    // An open book in cream on a deep teal disc.
    shell::Image image{32, 32, std::vector<std::uint8_t>(32 * 32 * 4)};
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            std::uint8_t* px = &image.rgba[(y * 32 + x) * 4];
            double dx = x - 15.5, dy = y - 15.5;
            double r = std::sqrt(dx * dx + dy * dy);
            // The pixels start zeroed, so those skipped outside the disc stay transparent.
            if (r > 15.5) continue;
            // Fades the rim over its last pixel: at x 1, y 15 the radius is about 14.51, so alpha
            // is 0.991 * 255, cut to 252.
            std::uint8_t alpha = r > 14.5 ? static_cast<std::uint8_t>((15.5 - r) * 255) : 255;
            // Columns 15 and 16 stay teal as the fold. The last test slants the lower edge: at x
            // 14 the limit is 21.75, so the page ends in row 21; at x 6 it is about 20.4, so it
            // ends in row 20.
            bool page = y >= 9 && y <= 22 && x >= 6 && x <= 25 && x != 15 && x != 16 &&
                        y <= 22 - std::abs(x - 15.5) / 6;
            px[0] = page ? 250 : 20;
            px[1] = page ? 244 : 96;
            px[2] = page ? 228 : 104;
            px[3] = alpha;
        }
    }
    return image;
}

namespace {

// The front end's own files, and under "/vendor/" the third-party scripts the
// build took from the setup script's cache.
class ProgramFiles : public shell::Assets {
public:
    std::optional<std::string> get(std::string_view key) const override {
        constexpr std::string_view kVendor = "/vendor/";
        // Drops "/vendor" but keeps the slash after it: "/vendor/a.js" is looked up as "/a.js". A
        // miss there does not fall back to the program's own files.
        if (key.starts_with(kVendor)) return vendor_.get(key.substr(kVendor.size() - 1));
        return own_.get(key);
    }

private:
    front_end::EmbeddedFiles own_{front_end::program_files()};
    front_end::EmbeddedFiles vendor_{front_end::vendor_files()};
};

}  // namespace

std::shared_ptr<const shell::Assets> program_front_end() { return std::make_shared<ProgramFiles>(); }

AppContext build_app_context(std::shared_ptr<const shell::Assets> files) {
    AppContext context;
    auto& shell = context.shell;
    shell.product_name = kProductName;
    shell.version = kVersion;
    shell.identifier = kIdentifier;
    shell.package_name = "tessaline-app";
    shell.windows = {main_window()};
    context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                            "icons/icon.ico"};
    shell.plugins = shell::Json::object();
    shell.plugins["deep-link"] = {{"desktop", {{"schemes", {kUrlScheme}}}}};
    // No update host or signing key is configured for this build (see README).
    shell.plugins["updater"] = {{"endpoints", shell::Json::array()}, {"pubkey", ""},
                                {"windows", {{"installMode", "passive"}}}};
    context.package = PackageInfo{kProductName, parse_version(kVersion), "", "", "tessaline-app"};
    shell.page_scripts = {front_end::page_script("updater.js")};
    if (auto backend = configured_backend(); !backend) {
        std::fprintf(stderr, "Ignoring the hosted backend setting: %s\n", backend.error().display().c_str());
    } else if (*backend) {
        shell.page_scripts.push_back(backend_page_script(**backend, test_auth_web_url()));
        if (auto certificate = test_backend_certificate((*backend)->host))
            shell.allowed_certificates.push_back(std::move(*certificate));
    }
    shell.content_security_policy = kContentSecurityPolicy;
    shell.authority = permissions::build_authority();
    shell.plugin_scopes = permissions::plugin_scopes();
    shell.default_icon = default_icon();
    shell.assets = std::move(files);
    return context;
}
