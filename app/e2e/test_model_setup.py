"""Model setup in the real web view on the real `models_status` and
`download_models`: a copy missing its voice runtime and recognisers, on a
computer whose network reaches nothing (every https request goes to a closed
loopback port), stops at "You’re offline" and tries again on request; a fresh
copy downloads the narrator voice, its voices, the voice runtime and the
voice-activity model from a loopback download host, names the file that host
lacks, and once it has them all opens the library and narrates through the
downloaded voice; a copy with every model present never shows the view, and a
core that cannot report model status does not hold boot up."""
import hashlib
import http.server
import io
import json
import os
import ssl
import tempfile
import threading
import zipfile

import pytest
from PIL import Image

from conftest import MARKUP_TITLE, VOICES, fill_data_folder, wait_for_start_outcome
from harness import Desktop, Program, run, wait_until, write_json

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
        # The narrator voice with its eight voices, the runtime, voice detection and the recogniser's three files.
        assert len(status[1]["items"]) == 14
        assert status[1]["total_bytes"] == 597_862_520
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
        assert bare.js("return window.automation.MS.problem") == "offline"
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
                   const inner = window.automation.invoke;
                   window.automation.invoke = (command, args) => {
                     if (command === 'download_models') window.__downloads += 1;
                     return inner(command, args);
                   };""")
        bare.driver.find_element("id", "msRetry").click()
        wait_until(lambda: bare.js("return window.__downloads === 1 && !window.automation.MS.running"), timeout=30,
                   message="the second attempt")
        wait_until(lambda: bare.shown("msProblem"), message="the problem again")
        assert bare.text("msProblemTitle") == "You’re offline"
        # The learner sees that it tried: the same problem says when.
        assert bare.text("msStats").startswith("Paused · tried again at ")
        assert not bare.shown("workspace")


class DownloadHost:
    """An https host on 127.0.0.1 with a throw-away authority. It answers a
    path by its last part (the file name) from `files`, and 404 for a name
    it does not have; it keeps the paths it was asked for."""

    def __init__(self, files):
        self.files = dict(files)
        self.paths = []
        self.folder = tempfile.mkdtemp(prefix="qd-e2e-host-")
        script = ("openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 -subj /CN=TestCA && "
                  "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 && "
                  "printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf && "
                  "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
                  "-days 1 -extfile ext.cnf")
        run(script, shell=True, check=True, cwd=self.folder, capture_output=True)
        self.ca_file = os.path.join(self.folder, "ca.pem")
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                host.paths.append(self.path)
                body = host.files.get(self.path.rsplit("/", 1)[-1])
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                for at in range(0, len(body), 1 << 18):
                    self.wfile.write(body[at:at + (1 << 18)])

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(self.folder, "server.pem"), os.path.join(self.folder, "server.key"))
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.url = "https://127.0.0.1:%d" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        run(["rm", "-rf", self.folder], check=False)


def scripted_sentences():
    with open(os.path.join(os.path.dirname(__file__), "tutor_script.json"), encoding="utf-8") as f:
        text = "".join(json.load(f)["default"]["pieces"])
    return [s.strip() + "." for s in text.split(".") if s.strip()]


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def runtime_package(library):
    """The runtime package's layout, holding only this build's library."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as package:
        package.writestr("[Content_Types].xml", "<Types/>")
        package.write(library, "runtimes/linux-x64/native/libonnxruntime.so")
    return out.getvalue()


class TestSetupFromTheDownloadHost:
    """Only the recogniser is in place. The host serves the real voice files
    under the built-in manifest's names, sizes and digests, and stand-ins for
    the voice model, the runtime package and the voice-activity model, whose
    digests and sizes the test run gives the program."""

    @pytest.fixture(scope="class")
    def setup(self, paths, stand_in_models, tutor):
        model = read_bytes(stand_in_models["morvane/morvane_int8.onnx"])
        vad = read_bytes(stand_in_models["silero_vad.onnx"])
        runtime = runtime_package(stand_in_models["onnxruntime-1.24.4/libonnxruntime.so"])
        voices = {name: read_bytes(stand_in_models["morvane/voices/" + name + ".bin"]) for name in VOICES}
        files = {"model_quantized.onnx": model, "microsoft.ml.onnxruntime.1.24.4.nupkg": runtime,
                 "silero_vad.onnx": vad}
        # The host lacks one voice at first.
        files.update({name + ".bin": data for name, data in voices.items() if name != "hm_omega"})
        host = DownloadHost(files)
        desktop = Desktop()
        program = None
        try:
            recogniser = {k: v for k, v in stand_in_models.items() if k.startswith("whisper-multilingual/")}
            book = fill_data_folder(desktop, paths, recogniser, "book")
            described = os.path.join(desktop.root, "test-models.json")
            write_json(described, {"host": host.url, "ca_file": host.ca_file, "stand_ins": {
                asset: {"sha256": hashlib.sha256(data).hexdigest(), "bytes": len(data)}
                for asset, data in (("tts-morvane", model), ("tts-runtime", runtime), ("vad", vad))}})
            program = Program(desktop, paths.app, output_dir=paths.output, extra_env={
                "QUORINDEL_TEST_MODELS": described, "OPENAI_BASE_URL": tutor, "OPENAI_API_KEY": "sk-test-e2e"})
            yield {"program": program, "host": host, "voices": voices, "model": model, "book": book,
                   "models": os.path.join(desktop.data_dir, "models")}
        finally:
            if program:
                program.quit()
            desktop.stop()
            host.stop()

    def test_a_file_the_host_lacks_is_named_in_the_problem_box(self, setup):
        app, host = setup["program"], setup["host"]
        wait_until(lambda: app.js("return document.getElementById('modelSetup').dataset.state === 'error'"),
                   timeout=60, message="the setup to stop")
        assert app.text("msProblemTitle") == "The download stopped"
        text = app.text("msProblemText")
        assert "(Narrator voice (tts-voice-hm_omega): HTTP 404 Not Found for https://127.0.0.1:" in text, text
        assert "damaged" not in text
        assert not app.shown("workspace")
        app.screenshot("model-setup-missing-file.png")
        # The voices before it are installed, each where the engine reads it.
        models = setup["models"]
        for name in VOICES[:VOICES.index("hm_omega")]:
            assert read_bytes(os.path.join(models, "morvane/voices", name + ".bin")) == setup["voices"][name]
        assert read_bytes(os.path.join(models, "morvane/morvane_int8.onnx")) == setup["model"]
        assert not os.path.exists(os.path.join(models, "morvane/voices/hm_omega.bin"))
        pinned = "/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/1939ad2a8e416c0acfeecc08a694d14ef25f2231/"
        assert host.paths[:2] == [pinned + "onnx/model_quantized.onnx", pinned + "voices/af_heart.bin"]
        assert host.paths[-1] == pinned + "voices/hm_omega.bin"

    def test_with_every_file_on_the_host_setup_completes_and_the_library_opens(self, setup):
        app, host = setup["program"], setup["host"]
        wait_until(lambda: app.shown("msProblem"), timeout=60, message="the problem box")
        host.files["hm_omega.bin"] = setup["voices"]["hm_omega"]
        app.driver.find_element("id", "msRetry").click()
        assert wait_for_start_outcome(app, timeout=120) == "workspace"
        status = app.call("models_status")[1]
        assert status["ready"] is True and status["error"] is None
        models = setup["models"]
        for name in VOICES:
            assert read_bytes(os.path.join(models, "morvane/voices", name + ".bin")) == setup["voices"][name]
        assert os.path.isfile(os.path.join(models, "onnxruntime-1.24.4/libonnxruntime.so"))
        assert not os.path.exists(os.path.join(models, ".partial"))

    def test_a_session_narrates_through_the_downloaded_voice(self, setup):
        app = setup["program"]
        assert wait_for_start_outcome(app, timeout=120) == "workspace"
        assert app.call("open_book", {"bookId": setup["book"], "startPage": 7, "endPage": 7}) == ["ok", None]
        wait_until(lambda: app.shown("modeOverlay"), timeout=60, message="the style choice")
        assert app.text("bookTitle") == MARKUP_TITLE
        assert app.call("choose_mode", {"mode": "plain", "startPage": 7}) == ["ok", None]
        wait_until(lambda: app.text("pageNumber") == "07", timeout=90, message="narration of page 7")
        assert app.text("sentenceLabel") in scripted_sentences()


def test_with_every_model_present_the_view_is_skipped(app):
    wait_for_start_outcome(app)
    assert not app.shown("modelSetup")
    assert app.js("return window.automation.MS.status") is None
    assert app.call("models_status")[1]["ready"] is True


def test_a_core_without_model_status_does_not_hold_boot(app):
    wait_for_start_outcome(app)
    result = app.driver.execute_async_script("""
      const done = arguments[arguments.length - 1];
      const inner = window.automation.invoke;
      window.automation.invoke = (command, args) =>
        command === 'models_status' ? Promise.reject('Command models_status not found') : inner(command, args);
      const started = Date.now();
      window.automation.modelSetupGate().then(() => {
        window.automation.invoke = inner;
        done({ ms: Date.now() - started, shown: !document.getElementById('modelSetup').classList.contains('hidden') });
      });""")
    assert result["shown"] is False and result["ms"] < 1000
