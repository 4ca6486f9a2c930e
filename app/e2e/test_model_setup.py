"""Model setup in the real web view on the real `models_status` and
`download_models`: a copy missing its voice runtime and recognisers, on a
computer whose network reaches nothing (every https request goes to a closed
loopback port), stops at "You’re offline" and tries again on request; a copy
with every model present never shows the view, and a core that cannot report
model status does not hold boot up."""
import pytest
from PIL import Image

from conftest import fill_data_folder, wait_for_start_outcome
from harness import Desktop, Program, wait_until

# Every outside address goes through a proxy nobody listens on.
NO_NETWORK = {"https_proxy": "http://127.0.0.1:9", "HTTPS_PROXY": "http://127.0.0.1:9",
              "http_proxy": "http://127.0.0.1:9", "no_proxy": "127.0.0.1,localhost",
              "NO_PROXY": "127.0.0.1,localhost"}


def hex_rgb(text):
    text = text.strip().lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


class TestMissingModelsWithoutNetwork:
    @pytest.fixture(scope="class")
    def bare(self, paths, stand_in_models):
        desktop = Desktop()
        program = None
        try:
            # Only the narrator voice is in place; the runtime and recognisers are not.
            voice = {k: v for k, v in stand_in_models.items() if k.startswith("morvane/")}
            fill_data_folder(desktop, paths, voice, None)
            program = Program(desktop, paths.app, output_dir=paths.output, extra_env=NO_NETWORK)
            yield program
        finally:
            if program:
                program.quit()
            desktop.stop()

    def test_the_view_explains_it_is_offline_and_waits(self, bare):
        status = bare.call("models_status")
        assert status[0] == "ok" and status[1]["ready"] is False
        wait_until(lambda: bare.js("return document.getElementById('modelSetup').dataset.state === 'error'"),
                   timeout=30, message="the setup to stop")
        assert bare.shown("modelSetup") and not bare.shown("launchScreen") and not bare.shown("workspace")
        assert bare.text("msProblemTitle") == "You’re offline"
        assert bare.text("msProblemText") == ("Connect to the internet and Quorindel carries on from where it stopped. "
                                              "Nothing downloaded so far is lost.")
        assert bare.text("msHeading") == "Waiting for the internet…"
        assert bare.text("msStats") == "Paused"
        assert bare.text("msTotal").startswith("about ") and bare.text("msTotal").endswith("MB")
        assert bare.js("return document.querySelector('#msProblemIcon use').getAttribute('href')") == "#i-wifioff"
        assert bare.js("return window.MS.problem") == "offline"
        assert "OFFLINE" in bare.call("models_status")[1]["error"]

    def test_the_screenshot_shows_the_heading_inside_the_window_on_the_page_colour(self, bare):
        wait_until(lambda: bare.shown("msProblem"), timeout=30, message="the problem box")
        geometry = bare.js("""
          const r = document.getElementById('msHeading').getBoundingClientRect();
          const view = getComputedStyle(document.getElementById('modelSetup')).backgroundColor;
          const bg = getComputedStyle(document.getElementById('modelSetup')).getPropertyValue('--bg');
          return { box: [r.left, r.top, r.right, r.bottom], w: innerWidth, h: innerHeight, k: devicePixelRatio,
                   view, bg };""")
        left, top, right, bottom = geometry["box"]
        assert 0 <= left < right <= geometry["w"] and 0 <= top < bottom <= geometry["h"], geometry
        bg = hex_rgb(geometry["bg"])
        assert geometry["view"] == "rgb({}, {}, {})".format(*bg)
        k = geometry["k"]

        def drawn():
            # The first frames of a fresh window may not be painted yet.
            shot = Image.open(bare.screenshot("model-setup.png")).convert("RGB")
            heading = shot.crop(tuple(int(v * k) for v in (left, top, right, bottom)))
            return shot if min(sum(pixel) for pixel in heading.getdata()) < sum(bg) - 200 else None

        shot = wait_until(drawn, timeout=10, interval=0.5, message="the heading's text in the screenshot")
        assert shot.getpixel((int(8 * k), int(8 * k))) == bg

    def test_try_again_runs_the_download_again(self, bare):
        wait_until(lambda: bare.shown("msProblem"), timeout=30, message="the problem box")
        bare.js("""window.__downloads = 0;
                   const inner = window.invoke;
                   window.invoke = (command, args) => {
                     if (command === 'download_models') window.__downloads += 1;
                     return inner(command, args);
                   };""")
        bare.driver.find_element("id", "msRetry").click()
        wait_until(lambda: bare.js("return window.__downloads === 1 && !window.MS.running"), timeout=30,
                   message="the second attempt")
        wait_until(lambda: bare.shown("msProblem"), message="the problem again")
        assert bare.text("msProblemTitle") == "You’re offline"
        assert not bare.shown("workspace")


def test_with_every_model_present_the_view_is_skipped(app):
    wait_for_start_outcome(app)
    assert not app.shown("modelSetup")
    assert app.js("return window.MS.status") is None
    assert app.call("models_status")[1]["ready"] is True


def test_a_core_without_model_status_does_not_hold_boot(app):
    wait_for_start_outcome(app)
    result = app.driver.execute_async_script("""
      const done = arguments[arguments.length - 1];
      const inner = window.invoke;
      window.invoke = (command, args) =>
        command === 'models_status' ? Promise.reject('Command models_status not found') : inner(command, args);
      const started = Date.now();
      window.modelSetupGate().then(() => {
        window.invoke = inner;
        done({ ms: Date.now() - started, shown: !document.getElementById('modelSetup').classList.contains('hidden') });
      });""")
    assert result["shown"] is False and result["ms"] < 1000
