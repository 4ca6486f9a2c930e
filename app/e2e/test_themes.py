"""The shared look in the three themes: the workspace's screenshot, read with
Pillow, shows the theme's background and sidebar colours."""
import os

from PIL import Image

THEMES = [
    ("paper", "light", (0xFB, 0xFA, 0xF7), (0xF3, 0xF1, 0xEC)),
    ("sepia", "sepia", (0xF1, 0xE7, 0xD0), (0xEA, 0xDF, 0xC4)),
    ("night", "night", (0x11, 0x11, 0x11), (0x17, 0x17, 0x17)),
]


def close(pixel, expected, tolerance=2):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel[:3], expected))


def test_each_theme_paints_the_workspace_in_its_colours(app):
    # The workspace as a session shows it; the theme as the reading settings set it.
    app.js("""for (const id of ['launchScreen', 'welcome']) document.getElementById(id).classList.add('hidden');
              document.getElementById('workspace').classList.remove('hidden');
              document.documentElement.classList.add('reduce-motion');""")
    for theme, name, background, side in THEMES:
        app.driver.execute_async_script("""const done = arguments[arguments.length - 1];
            window.automation.setTheme(arguments[0]);
            requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 500)));""", theme)
        token = app.js("return getComputedStyle(document.body).getPropertyValue('--bg').trim().toUpperCase()")
        assert token == "#%02X%02X%02X" % background, theme
        area = app.js("const r = document.querySelector('#workspace .main-area').getBoundingClientRect();"
                      "const s = document.querySelector('#workspace .sidebar').getBoundingClientRect();"
                      "return { right: r.right, bottom: r.bottom, sideLeft: s.left, sideTop: s.top,"
                      " scale: window.devicePixelRatio };")
        path = app.screenshot(f"workspace-{name}.png")
        assert os.path.getsize(path) > 0
        with Image.open(path) as shot:
            shot = shot.convert("RGB")
            k = area["scale"]
            inside = shot.getpixel((int((area["right"] - 30) * k), int((area["bottom"] - 30) * k)))
            sidebar = shot.getpixel((int((area["sideLeft"] + 4) * k), int((area["sideTop"] + 300) * k)))
        assert close(inside, background), f"{theme}: {inside} is not --bg {background}"
        assert close(sidebar, side), f"{theme}: {sidebar} is not --side {side}"
