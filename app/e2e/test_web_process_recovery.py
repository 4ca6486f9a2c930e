"""A web process that dies (a crash, the out-of-memory killer) while the
program runs: the program loads the page again and the learner carries on
with the library as it was; a page that dies again at once, time after time,
gives way to a plain message with a way to try again.

WebKit ends a WebDriver session when its page's web process dies, and the
driver then ends a program it started. So the test starts the program itself
(with the automation flag and an inspector address) and attaches a new
driver session to it after each death."""
import os
import random
import signal
import socket
import subprocess

import pytest
from selenium.webdriver.webkitgtk.options import Options
from selenium.webdriver.webkitgtk.service import Service

from conftest import wait_for_start_outcome
from harness import Driver, Program, Tray, end_process, wait_for_exit, wait_until, web_processes

LIBRARY = "book"

PAGE_LOADED = "[JS_LOG] main page script loaded"


class Session(Program):
    """A driver session on the running program, which outlives it."""

    def __init__(self, desktop, process, target, log_path, ready):
        self.desktop, self.process, self.log_path, self.output_dir = desktop, process, log_path, None
        self.service = Service(service_args=[f"--target={target}"],
                               log_path=desktop.log_path("attached-driver.log"))
        self.service.start()
        options = Options()
        options.set_capability("browserName", "Quorindel")
        self.driver = Driver(self.service.service_url, options)
        self.driver.set_script_timeout(30)
        wait_until(lambda: ready(self), timeout=120, message="the page in the new session")

    def pid(self):
        return self.process.pid

    def end(self):
        """Stops the driver and leaves the program running."""
        self.service.stop()


def page_ready(session):
    """The page's main script has run; while the page is gone or loading,
    the driver's calls fail instead."""
    try:
        return session.js("return typeof window.automation?.showEvent === 'function'")
    except Exception:
        return False


def free_port():
    """A free port below the range the kernel hands out by itself: between
    this check and the program's own bind, no other test's socket (all of
    them bind port 0 or connect out) can take it."""
    with open("/proc/sys/net/ipv4/ip_local_port_range", encoding="ascii") as f:
        automatic_from = int(f.read().split()[0])
    candidates = list(range(min(10000, automatic_from // 2), automatic_from))
    random.shuffle(candidates)
    for port in candidates:
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    raise AssertionError("no free port below the automatic range")


class Running:
    """The program as the test started it, and a way to attach to it."""

    def __init__(self, desktop, paths, tutor):
        self.desktop = desktop
        self.target = f"127.0.0.1:{free_port()}"
        self.log_path = desktop.log_path("program.log")
        with open(self.log_path, "ab") as log:
            self.process = subprocess.Popen(
                [paths.app, "--automation"], stdout=log, stderr=subprocess.STDOUT,
                env=desktop.environment({"OPENAI_BASE_URL": tutor, "OPENAI_API_KEY": "sk-test-e2e",
                                         "WEBKIT_INSPECTOR_SERVER": self.target}))
        host, port = self.target.split(":")

        def listening():
            if self.process.poll() is not None:
                raise AssertionError(f"the program ended before it listened: {self.log()[-2000:]}")
            try:
                socket.create_connection((host, int(port)), timeout=1).close()
                return True
            except OSError:
                return False

        wait_until(listening, timeout=120, message="the program's inspector address")
        self.session = None

    def attach(self, ready=None):
        if self.session:
            self.session.end()
        self.session = Session(self.desktop, self.process, self.target, self.log_path, ready or page_ready)
        return self.session

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def web_processes(self):
        return web_processes(self.process.pid)

    def kill_web_process(self, spare=()):
        """SIGKILLs the web process, as the out-of-memory killer does; answers
        its id. `spare` are those killed before, perhaps not yet reaped."""
        victim = wait_until(lambda: next((p for p in self.web_processes() if p not in spare), None), timeout=60,
                            message="the program's web process")
        os.kill(victim, signal.SIGKILL)
        return victim

    def stop(self):
        try:
            if self.process.poll() is None:
                Tray(self.desktop.bus_address).click("Quit Quorindel", self.process.pid)
                wait_for_exit(self.process, timeout=15, message="the program to quit")
        finally:
            if self.session:
                self.session.end()
            end_process(self.process)


@pytest.fixture
def program(desktop, library, paths, tutor):
    """A program of each test's own: each starts with no deaths counted."""
    running = Running(desktop, paths, tutor)
    yield running
    running.stop()


def test_a_killed_page_is_loaded_again_and_the_library_answers(program):
    app = program.attach()
    assert wait_for_start_outcome(app, timeout=120) == "workspace"
    books = app.call("recent_books")
    assert books[0] == "ok" and books[1]
    logged = len(program.log())

    killed = program.kill_web_process()
    wait_until(lambda: "The window's web process crashed; loading its page again" in program.log()[logged:],
               timeout=30, message="the logged crash")
    app = program.attach()
    assert killed not in program.web_processes()
    assert wait_for_start_outcome(app, timeout=120) == "workspace"
    assert app.call("recent_books") == books
    assert "stopped working" not in app.js("return document.body.textContent")
    assert program.process.poll() is None


def test_deaths_in_a_row_give_way_to_a_message_whose_link_loads_the_page(program):
    app = program.attach()
    assert wait_for_start_outcome(app, timeout=120) == "workspace"
    logged = len(program.log())
    killed = [program.kill_web_process()]
    # Each page loaded again dies as soon as its script has run: at once.
    for loads in (1, 2):
        wait_until(lambda: program.log()[logged:].count(PAGE_LOADED) == loads, timeout=120,
                   message="the page loaded again")
        killed.append(program.kill_web_process(spare=killed))

    wait_until(lambda: "showing a message" in program.log()[logged:], timeout=30, message="the logged message")

    def message(session):
        try:
            return session.js("return !!document.getElementById('tryAgain')")
        except Exception:
            return False

    app = program.attach(message)
    text = app.js("return document.body.textContent")
    assert "This window stopped working" in text and "Your library and your progress are kept." in text
    log = program.log()[logged:]
    assert log.count("loading its page again") == 2 and log.count(PAGE_LOADED) == 2

    app.driver.find_element("id", "tryAgain").click()
    wait_until(lambda: page_ready(app), timeout=120, message="the page after Try again")
    assert wait_for_start_outcome(app, timeout=120) == "workspace"
    assert app.call("recent_books")[0] == "ok"
