#include "app_context.h"

#include <cmath>
#include <cstdio>

namespace {

SemanticVersion parse_version(const char* text) {
    SemanticVersion version;
    std::sscanf(text, "%d.%d.%d", &version.major, &version.minor, &version.patch);
    return version;
}

shell::WindowConfig main_window() {
    shell::WindowConfig window;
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

class PlaceholderFrontEnd : public shell::Assets {
public:
    std::optional<std::string> get(std::string_view key) const override {
        if (key != "/index.html") return std::nullopt;
        return std::string(R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Quorindel</title>
<style>
  html, body { height: 100%; margin: 0; }
  body { display: flex; align-items: center; justify-content: center; font-family: sans-serif;
         background: #f4efe6; color: #2b2a27; }
  main { text-align: center; }
  h1 { font-size: 40px; margin: 0 0 8px; }
  p { color: #6b655b; }
</style></head>
<body><main><h1>Quorindel</h1><p id="status">Starting…</p></main>
<script>
  const shell = window.__SHELL__;
  const log = (msg) => shell.invoke("debug_log", { msg });
  shell.app.getVersion().then((v) => {
    document.getElementById("status").textContent = "Version " + v;
    log("main page ready " + v + " " + window.innerWidth + "x" + window.innerHeight);
  });
  const launches = Number(localStorage.getItem("tessaline.placeholder.launches") || 0) + 1;
  localStorage.setItem("tessaline.placeholder.launches", String(launches));
  log("launch " + launches);
  shell.event.listen("study:window-closing", () => log("event study:window-closing"));
  shell.event.listen("deep-link://new-url", (e) => log("event deep-link " + JSON.stringify(e.payload)));
  shell.deepLink.getCurrent().then((urls) => log("deep-link current " + JSON.stringify(urls)),
                                   (error) => log("deep-link current failed: " + error));
</script></body></html>
)HTML");
    }
};

}  // namespace

shell::Image default_icon() {
    // An open book in cream on a deep teal disc.
    shell::Image image{32, 32, std::vector<std::uint8_t>(32 * 32 * 4)};
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            std::uint8_t* px = &image.rgba[(y * 32 + x) * 4];
            double dx = x - 15.5, dy = y - 15.5;
            double r = std::sqrt(dx * dx + dy * dy);
            if (r > 15.5) continue;
            std::uint8_t alpha = r > 14.5 ? static_cast<std::uint8_t>((15.5 - r) * 255) : 255;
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

std::shared_ptr<const shell::Assets> placeholder_front_end() { return std::make_shared<PlaceholderFrontEnd>(); }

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
    shell.page_scripts = {R"JS(window.__SHELL__ && (window.__SHELL__.updater = {
  check: (options) => window.__SHELL__.invoke("plugin:updater|check", options || {}),
});)JS"};
    shell.default_icon = default_icon();
    shell.assets = std::move(files);
    return context;
}
