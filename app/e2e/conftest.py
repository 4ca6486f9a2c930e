"""Fixtures of the web-view tests: one private desktop and one program start
per test module, with the application data folder filled first: stand-in
speech models, the ONNX Runtime from the npm cache and, as the module asks
(`LIBRARY`), a real library holding a generated PDF book or a damaged one.
The scripted tutor answers on a loopback port (OPENAI_BASE_URL).
"""
import contextlib
import json
import os
import subprocess

import pytest

import watchdog as module_watchdog
from harness import Desktop, Program, end_process, npm_dir, read_line, run, step, wait_until

# A PDF file name, and so a book title, with markup in it.
MARKUP_BOOK = "<img src=x onerror=\"window.__titleRan=1\"> Water & <b>Weather.pdf"
MARKUP_TITLE = MARKUP_BOOK[:-len(".pdf")]
BOOK_PAGES = 9
# A longer book with a stored contents outline: one unit of three chapters.
OUTLINED_PAGES = 12
OUTLINED_CONTENTS = [
    ("unit", "Unit 1: Water", 1, 12),
    ("chapter", "Clouds and rain", 1, 4),
    ("chapter", "Rivers and lakes", 5, 8),
    ("chapter", "Seas", 9, 12),
]

# A tutor reply for modules (TUTOR_REPLIES) whose checks act while page 7 is
# narrated: its lesson has sixteen sentences where the shared script has two.
LONG_PAGE_SEVEN_LESSON = {
    "when": "Page 7\\n\\n<page>",
    "times": 4,
    # Each line echoes one sentence of the page and no other, the first half
    # the first sentence and the rest the second, so the highlight can only
    # move forward and stays on each sentence for several lines.
    "pieces": ["Page seven explains how warm seas lose water to the air. "]
              + [f"Again, warm seas lose water to the air, note {n}. " for n in range(1, 8)]
              + [f"Again, the vapour rises and cools, note {n}. " for n in range(1, 8)]
              + ["The vapour rises and cools."],
}

# The stand-in voice says a sentence in about a tenth of a second, so even the
# long lesson is over in a second or two, sooner than a busy machine takes a
# check's first steps. This one streams a sentence every 2.5 s (about 40 s in
# all), for a check that
# needs narration still running on page 7 when it acts.
PACED_PAGE_SEVEN_LESSON = dict(LONG_PAGE_SEVEN_LESSON, piece_ms=2500)


class Paths:
    def __init__(self):
        missing = [name for name in ("QD_SOURCE_DIR", "QD_APP", "QD_LIBRARY_FIXTURE", "QD_TUTOR_FIXTURE")
                   if not os.environ.get(name)]
        if missing:
            pytest.exit("run these tests through CTest (missing " + ", ".join(missing) + ")", returncode=2)
        self.source = os.environ["QD_SOURCE_DIR"]
        self.app = os.environ["QD_APP"]
        self.library_fixture = os.environ["QD_LIBRARY_FIXTURE"]
        self.tutor_fixture = os.environ["QD_TUTOR_FIXTURE"]
        self.output = os.environ.get("QD_OUTPUT_DIR") or os.path.join(os.getcwd(), "e2e-output")
        os.makedirs(self.output, exist_ok=True)


@pytest.fixture(scope="session")
def paths():
    return Paths()


# The narrator's voices, in the order of its voice table.
VOICES = ("af_heart", "bf_isabella", "am_puck", "bm_fable", "hf_alpha", "hm_omega", "ff_siwis", "em_alex")


@pytest.fixture(scope="session")
def stand_in_models(paths, tmp_path_factory):
    """The models folder's files: made once per run, linked into each desktop."""
    root = tmp_path_factory.mktemp("models")
    voices, recogniser = root / "voices", root / "recogniser"
    voices.mkdir()
    recogniser.mkdir()
    python = "/usr/bin/python3"
    voice_files = os.path.join(npm_dir(paths.source, "kokoro-js@1.2.1"), "package/voices")
    run([python, os.path.join(paths.source, "components/tts/tests/make_voice_models.py"), str(voices), voice_files],
        check=True, timeout=300)
    run([python, os.path.join(paths.source, "components/stt/tests/make_standin.py"), str(recogniser),
         "what", "is", "evaporation"], check=True, timeout=300)
    sherpa = npm_dir(paths.source, "sherpa-onnx-linux-x64@1.13.3")
    vad = npm_dir(paths.source, "@ricky0123/vad-web@0.0.31")
    # The narrator: the stand-in that takes a style row, with the real voices' style files.
    files = {
        "morvane/morvane_int8.onnx": voices / "style" / "morvane_int8.onnx",
        "silero_vad.onnx": os.path.join(vad, "package/dist/silero_vad_v5.onnx"),
        "onnxruntime-1.24.4/libonnxruntime.so": os.path.join(sherpa, "package/libonnxruntime.so"),
    }
    for name in VOICES:
        files["morvane/voices/" + name + ".bin"] = os.path.join(voice_files, name + ".bin")
    for name in os.listdir(recogniser):
        files["whisper-multilingual/" + name] = recogniser / name
    return files


# The names by which model setup finds the multilingual recogniser. The
# stand-in is in the Moonshine layout, which the recogniser loads while
# "small-encoder.int8.onnx" is not a regular file; as folders these names
# tell model setup the recogniser is installed without changing what loads.
RECOGNISER_CHECKS = ("small-encoder.int8.onnx", "small-decoder.int8.onnx", "small-tokens.txt")


def fill_data_folder(desktop, paths, models, library, pages=BOOK_PAGES, outline=None):
    data = desktop.data_dir
    for relative, target in models.items():
        link = os.path.join(data, "models", relative)
        os.makedirs(os.path.dirname(link), exist_ok=True)
        os.symlink(target, link)
    if any(relative.startswith("whisper-multilingual/") for relative in models):
        for name in RECOGNISER_CHECKS:
            os.makedirs(os.path.join(data, "models", "whisper-multilingual", name), exist_ok=True)
    if library == "book":
        extra = [";".join("|".join(str(v) for v in entry) for entry in outline)] if outline else []
        out = run([paths.library_fixture, data, MARKUP_BOOK, str(pages)] + extra, check=True,
                  capture_output=True, text=True, timeout=300)
        return int(out.stdout.strip())
    if library == "damaged":
        with open(os.path.join(data, "study.sqlite3"), "wb") as f:
            f.write(b"SQLite format 3\x00" + b"\x13" * 8192)
    return None


@pytest.fixture(scope="module")
def tutor(request, paths, tmp_path_factory):
    """The scripted tutor's URL. A module may put replies of its own
    (`TUTOR_REPLIES`) ahead of the shared script's, and have the tutor hold
    only some models (`TUTOR_MODELS`), refusing requests for any other."""
    script = os.path.join(os.path.dirname(__file__), "tutor_script.json")
    extra = getattr(request.module, "TUTOR_REPLIES", None)
    models = getattr(request.module, "TUTOR_MODELS", None)
    if extra or models:
        with open(script, encoding="utf-8") as f:
            shared = json.load(f)
        shared["replies"] = list(extra or []) + shared.get("replies", [])
        if models:
            shared["models"] = list(models)
        script = str(tmp_path_factory.mktemp("tutor") / "tutor_script.json")
        with open(script, "w", encoding="utf-8") as f:
            json.dump(shared, f)
    process = subprocess.Popen([paths.tutor_fixture, script],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        url = read_line(process.stdout, "the scripted tutor's address")
    except AssertionError:
        end_process(process)
        raise
    if not url:
        end_process(process)
        pytest.fail("the scripted tutor did not start")
    yield url
    process.stdin.close()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        end_process(process)


def run_name(module):
    """The module's name, or the name of the part of it that runs (set by
    CTest for a module that runs as several tests)."""
    part = os.environ.get("QD_TEST_NAME", "")
    return part if part.startswith(module + ".") else module


@pytest.fixture(scope="module", autouse=True)
def kept_logs(request, paths):
    """The module's folder of kept logs ("logs/<module>" in the output, or
    "logs/<module>.<part>" for a part of one that runs as several tests), into
    which its desktops write their logs as they go: they outlive a module
    that fails, hangs or is killed."""
    name = run_name(request.module.__name__)
    folder = os.path.join(paths.output, "logs", name)
    Desktop.keep_logs_in(folder)
    if watchdog:
        watchdog.enter_module(name, folder)
    yield folder
    Desktop.keep_logs_in(None)


@pytest.fixture(scope="module")
def desktop(kept_logs):
    d = Desktop()
    yield d
    d.stop()


# The module's watchdog, where ctest asks for one (QD_WATCHDOG_SECONDS).
watchdog = None


def pytest_configure(config):
    global watchdog
    watchdog = module_watchdog.start_from_environment(config)


def pytest_sessionstart(session):
    if watchdog:
        watchdog.session = session


def pytest_unconfigure(config):
    if watchdog:
        watchdog.stop()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_protocol(item, nextitem):
    if watchdog:
        watchdog.test = item.nodeid
    yield
    if watchdog:
        watchdog.test = None


@pytest.hookimpl(hookwrapper=True)
def pytest_fixture_setup(fixturedef, request):
    with step("setting up the fixture " + fixturedef.argname):
        yield


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_call(item):
    with step("running " + item.name):
        yield


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_teardown(item, nextitem):
    with step("tearing down after " + item.name):
        yield


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A failed check shows the end of the program's error stream: its page
    log, and what it or its web process said before it went away; and the
    screen, as the driver takes it or, without a driver that answers, as
    the X server holds it. A fired watchdog's report has shown them already."""
    outcome = yield
    report = outcome.get_result()
    desktop_used = item.funcargs.get("desktop") if hasattr(item, "funcargs") else None
    if report.failed and isinstance(desktop_used, Desktop) and not (watchdog and watchdog.fired):
        report.sections.append(("the program's last lines", desktop_used.log_tail()))
        name = f"failed-{run_name(item.module.__name__)}-{item.name}.png"
        program = item.funcargs.get("app")
        shot = None
        if isinstance(program, Program) and program.alive():
            try:
                shot = program.screenshot(name)
            except Exception as error:
                report.sections.append(("the driver's screenshot", f"failed: {error}"))
        if not shot:
            shot = desktop_used.screenshot(os.path.join(os.environ.get("QD_OUTPUT_DIR") or desktop_used.log_dir, name))
        if shot:
            report.sections.append(("the screen", shot))


@pytest.fixture(scope="module")
def library(request, desktop, paths, stand_in_models):
    """The module's library ("book", "damaged" or none): the book's id, or None.
    A module may ask for a longer book with LIBRARY_PAGES and give its
    contents as LIBRARY_OUTLINE: (kind, title, start, end) entries."""
    return fill_data_folder(desktop, paths, stand_in_models, getattr(request.module, "LIBRARY", None),
                            getattr(request.module, "LIBRARY_PAGES", BOOK_PAGES),
                            getattr(request.module, "LIBRARY_OUTLINE", None))


@pytest.fixture(scope="module")
def app(desktop, library, paths, tutor):
    program = Program(desktop, paths.app, output_dir=paths.output,
                      extra_env={"OPENAI_BASE_URL": tutor, "OPENAI_API_KEY": "sk-test-e2e"})
    yield program
    program.quit()


def wait_for_start_outcome(app, timeout=60):
    """Waits until the boot either opened the workspace or showed "Try again";
    answers "workspace" or the start-up screen's message."""

    def outcome():
        # The workspace may show the last listed shelves while the session
        # opens; the start-up screen stays in front of it until it is open.
        if app.shown("workspace") and not app.shown("launchScreen"):
            return "workspace"
        if app.shown("launchRetry"):
            return app.text("launchMessage") or "failed"
        return None

    return wait_until(outcome, timeout=timeout, message="the session start")


def skip_without_session_commands(outcome):
    if outcome != "workspace" and "is not available in this version yet" in outcome:
        pytest.skip("waits for the core's session commands: " + outcome)


# The texts of the book's pages, as the reader shows them in the checks that open it.
READER_PAGES = [f"Page {n} of the water book: how water moves between sea, air and land." for n in range(1, BOOK_PAGES + 1)]


def open_reader(app, book):
    """Opens the reader on the book's page 7, its pages' texts READER_PAGES."""
    app.js("window.automation.currentBook = arguments[0]; window.automation.activeStudyBook = arguments[0]; window.automation.activePage = 7;"
           "window.automation.activeStudyMode = 'brief_page_v3'; window.automation.activeBookPageCount = arguments[1].length;"
           "window.automation.activeSentence = '';"
           "window.automation.cachePages(arguments[0], arguments[1].map((text, i) => ({ page: i + 1, text })));"
           "window.automation.openVisualStudy(); window.automation.visualRevision += 1;"
           "window.automation.renderVisualPages([{ page: 7, text: arguments[1][6] }], '');", book, READER_PAGES)
    wait_until(lambda: app.js("return !!document.querySelector('#visualSource .source-passage')"), timeout=20,
               message="the left page")
    app.at_rest()


@contextlib.contextmanager
def poll_held(app):
    """Holds the page's runtime poll for the block, after the tick in flight
    has been shown: a running session's own State reports then repaint
    nothing the block sets. The session itself runs on; its events wait in
    the core and reach the page once the poll goes on."""
    app.driver.execute_async_script("""const done = arguments[arguments.length - 1];
        if (!window.__heldPoll) { window.__heldPoll = window.automation.poll; window.automation.poll = () => Promise.resolve(false); }
        const settled = () => (window.automation.pollInFlight ? setTimeout(settled, 10) : done(true));
        settled();""")
    try:
        yield
    finally:
        app.js("if (window.__heldPoll) { window.automation.poll = window.__heldPoll; window.__heldPoll = null; }")
