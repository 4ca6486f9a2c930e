"""The real desktop the web-view tests run in, and the program under test.

A `Desktop` is a private X server (Xvfb), a D-Bus session bus, a PulseAudio
server with a null sink, and XDG folders of its own; everything it starts is
ended by its process id. A `Program` is the desktop program started by
WebKitWebDriver with "--automation", driven through Selenium's WebKitGTK
driver. The checks reach the page only through the screen and the one object
it publishes under that flag, `window.automation`; the helpers here call its
commands through that object's bridge.
"""
import contextlib
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

import urllib3
from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.remote.remote_connection import RemoteConnection
from selenium.webdriver.webkitgtk.options import Options
from selenium.webdriver.webkitgtk.service import Service

IDENTIFIER = "com.tessaline.app"
TRAY_PATH = "/org/ayatana/NotificationItem/com_tessaline_app"

# How long the check waits for any answer on a socket that has no limit of
# its own: the driver's replies (a stuck program or driver never sends one)
# and the driver's shutdown request. A start on a loaded machine, where the
# driver starts the program before it answers, stays well inside it.
ANSWER_LIMIT = 180
socket.setdefaulttimeout(ANSWER_LIMIT)


class Step:
    """One named thing the check is doing, for the watchdog's report."""

    def __init__(self, name):
        self.name, self.began, self.seen = name, time.monotonic(), None

    def __str__(self):
        text = f"{self.name} (for {time.monotonic() - self.began:.0f} s"
        return text + (f", last saw {self.seen})" if self.seen is not None else ")")


# The steps of the main thread, outermost first.
steps = []


@contextlib.contextmanager
def step(name):
    current = Step(name)
    steps.append(current)
    try:
        yield current
    finally:
        steps.remove(current)


def _shorten(text, limit=300):
    text = str(text)
    return text if len(text) <= limit else text[:limit] + "…"


def wait_until(check, timeout=10.0, interval=0.05, message="condition", seen=None):
    """Polls `check` until it returns a true value, which is returned. When
    `timeout` runs out it fails with `message` and what it saw last: what
    `seen()` tells, or else the check's last value."""
    with step("waiting for " + message) as current:
        deadline = time.monotonic() + timeout
        while True:
            value = check()
            if value:
                return value
            current.seen = _shorten(repr(value))
            if time.monotonic() >= deadline:
                if seen:
                    try:
                        current.seen = _shorten(seen(), 2000)
                    except Exception as error:  # what failed to tell is worth telling too
                        current.seen = f"{current.seen} (and could not tell more: {error})"
                raise AssertionError(f"timed out after {timeout} s waiting for {message}; last saw {current.seen}")
            time.sleep(interval)


def wait_for_polls(app, check, polls=20, message="condition", timeout=240):
    """Polls `check` until it returns a true value, which is returned, while
    the page asks the session for news: it fails once `polls` of the page's
    session polls (each one runtime_tick answered) have come back without it,
    or after `timeout` seconds of a page that stopped polling. For what the
    next poll or two bring, a limit in polls holds on a machine that spaces
    them seconds apart as on one that spaces them 50 ms apart."""
    app.js("""if (!window.__polls) {
                window.__polls = { answered: 0 };
                const inner = window.automation.poll;
                window.automation.poll = async () => {
                  const ticked = await inner();
                  if (ticked) window.__polls.answered += 1;
                  return ticked;
                };
              }""")
    start = app.js("return window.__polls.answered")
    answered = lambda: app.js("return window.__polls.answered") - start
    with step("waiting for " + message + f" (within {polls} polls)") as current:
        deadline = time.monotonic() + timeout
        while True:
            value = check()
            if value:
                return value
            seen = answered()
            current.seen = f"{_shorten(repr(value))} after {seen} polls"
            if seen >= polls or time.monotonic() >= deadline:
                raise AssertionError(f"{message} did not come within {seen} polls and "
                                     f"{timeout - max(0.0, deadline - time.monotonic()):.0f} s; last saw {_shorten(repr(value))}")
            time.sleep(0.05)


def run(args, timeout=60, **options):
    """subprocess.run with a limit: a command still running after `timeout`
    seconds is killed, and the step fails naming it and what it printed."""
    name = _shorten(args if isinstance(args, str) else " ".join(map(str, args)), 200)
    with step("running " + name):
        try:
            return subprocess.run(args, timeout=timeout, **options)
        except subprocess.TimeoutExpired as expired:
            printed = b"".join(p if isinstance(p, bytes) else (p or "").encode() for p in (expired.stdout, expired.stderr))
            raise AssertionError(f"timed out after {timeout} s waiting for `{name}` to finish; it printed "
                                 f"{_shorten(printed.decode(errors='replace'), 2000)!r}") from None


def read_line(fd, what, timeout=60, seen=None):
    """The first line a child writes on the pipe `fd` (a file descriptor or
    a pipe), read a byte at a time so that nothing after it is taken from
    the pipe; fails when `timeout` runs out or the pipe closes first."""
    fd = fd if isinstance(fd, int) else fd.fileno()
    line = b""
    with step("waiting for " + what) as current:
        deadline = time.monotonic() + timeout
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                told = f"; it said {_shorten(seen(), 2000)!r}" if seen else ""
                raise AssertionError(f"timed out after {timeout} s waiting for {what}; it had written {line!r}{told}")
            chunk = os.read(fd, 1)
            if not chunk:
                told = f"; it said {_shorten(seen(), 2000)!r}" if seen else ""
                raise AssertionError(f"{what}: the pipe closed after {line!r}{told}")
            line += chunk
            current.seen = repr(line)
    return line.decode(errors="replace").strip()


def end_process(process, grace=3.0, reap=60.0):
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        # A killed process always ends; a busy machine may take longer than
        # the grace to reap it.
        process.kill()
        try:
            process.wait(reap)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"process {process.pid} ({process.args[0] if process.args else '?'}) "
                                 f"had not ended {reap} s after SIGKILL") from None


def wait_for_exit(process, timeout, message, reap=120.0):
    """Waits `timeout` for `process` to exit by itself: once the kernel marks
    it a zombie its own work is done. Freeing a large (sanitizer) address
    space can take the kernel many seconds more on a busy machine before the
    process can be reaped, so reaping has a limit of its own."""
    wait_until(lambda: process.poll() is not None or (_stat_fields(process.pid) or ["Z"])[0] == "Z",
               timeout=timeout, message=message)
    try:
        process.wait(reap)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"process {process.pid} exited but was not reaped {reap} s on") from None


def npm_dir(source_dir, package):
    """The folder the setup script unpacked an npm package into."""
    out = run(["bash", os.path.join(source_dir, "scripts", "setup"), "--npm-dir", package],
              check=True, capture_output=True, text=True)
    return out.stdout.strip()


def _stat_fields(pid):
    """The fields of /proc/<pid>/stat after the name, from the state on."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            # The name in brackets may hold spaces.
            return f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None


def _started_at(pid):
    fields = _stat_fields(pid)
    return fields[19] if fields else None


def _parent_of(pid):
    fields = _stat_fields(pid)
    return int(fields[1]) if fields else None


def descendants(root):
    """The ids of the processes below `root` that have not ended (zombies are left out)."""
    by_parent = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            by_parent.setdefault(_parent_of(int(name)), []).append(int(name))
    found, todo = [], [root]
    while todo:
        for child in by_parent.get(todo.pop(), []):
            fields = _stat_fields(child)
            if fields and fields[0] != "Z":
                found.append(child)
            todo.append(child)
    return found


def _command_name(pid):
    try:
        with open(f"/proc/{pid}/comm", encoding="utf-8") as f:
            return f.read().strip()
    except OSError:
        return ""


def _executable(pid):
    try:
        return os.path.realpath(f"/proc/{pid}/exe")
    except OSError:
        return ""


def web_processes(program_pid):
    """The ids of the program's running web processes."""
    return [p for p in descendants(program_pid) if _command_name(p).startswith("WebKitWebProces")]


class Desktop:
    """Its logs go to `log_dir`: under `Desktop.logs_root` where one is set
    (the module's own folder of kept logs, so that they outlive a module that
    is killed), else in its temporary folder."""

    logs_root = None
    # The desktops not yet stopped, for the watchdog; and how many have used
    # `logs_root` so far.
    live = []
    _logs_used = 0

    def __init__(self, root_prefix="qd-e2e-"):
        self.root = tempfile.mkdtemp(prefix=root_prefix)
        self.processes = []
        self.display = None
        for sub in ("runtime", "home", "data", "cache", "config"):
            os.makedirs(os.path.join(self.root, sub))
        os.chmod(self.runtime_dir, 0o700)
        self.log_dir = self._new_log_dir()
        Desktop.live.append(self)
        try:
            with step("starting the desktop's X server"):
                self._start_x()
            with step("starting the desktop's D-Bus"):
                self._start_bus()
            with step("starting the desktop's sound server"):
                self._start_sound()
        except BaseException:
            self.stop()
            raise

    def _new_log_dir(self):
        if not Desktop.logs_root:
            return self.root
        Desktop._logs_used += 1
        folder = Desktop.logs_root
        if Desktop._logs_used > 1:
            folder = os.path.join(folder, f"desktop-{Desktop._logs_used}")
        os.makedirs(folder, exist_ok=True)
        return folder

    @classmethod
    def keep_logs_in(cls, folder):
        """From now on the desktops' logs are written into `folder` (emptied
        first); None leaves them in each desktop's temporary folder."""
        if folder:
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        cls.logs_root, cls._logs_used = folder, 0

    @property
    def runtime_dir(self):
        return os.path.join(self.root, "runtime")

    @property
    def data_dir(self):
        """The program's application data folder."""
        return os.path.join(self.root, "data", IDENTIFIER)

    def log_path(self, name):
        return os.path.join(self.log_dir, name)

    def _log(self, name):
        return open(self.log_path(name), "wb")

    def _start_x(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
                                 "-nolisten", "tcp"], pass_fds=[write_end], stderr=self._log("xvfb.log"))
        self.processes.append(xvfb)
        os.close(write_end)
        try:
            number = read_line(read_end, "Xvfb's display number", timeout=30,
                               seen=lambda: self.log_tail("xvfb.log", 20))
        finally:
            os.close(read_end)
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def _start_bus(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=self._log("dbus.log"), env=self._base_env())
        self.processes.append(bus)
        self.bus_address = read_line(bus.stdout, "the D-Bus address", timeout=30,
                                     seen=lambda: self.log_tail("dbus.log", 20))
        if not self.bus_address:
            raise RuntimeError("dbus-daemon did not start")

    def _start_sound(self):
        env = dict(self._base_env(), HOME=self.runtime_dir)
        pulse = subprocess.Popen(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                                  "--load=module-native-protocol-unix",
                                  "--load=module-null-sink sink_name=testsink rate=48000",
                                  "--log-target=file:" + self.log_path("pulse.log")],
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(pulse)
        wait_until(lambda: run(["pactl", "info"], env=env, capture_output=True, timeout=15).returncode == 0,
                   timeout=30, message="PulseAudio", seen=lambda: self.log_tail("pulse.log", 20))
        run(["pactl", "set-default-source", "testsink.monitor"], env=env, check=True, capture_output=True)

    def _base_env(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "PULSE_SINK")}
        env.update({
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "HOME": os.path.join(self.root, "home"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
        })
        return env

    def environment(self, extra=None):
        env = self._base_env()
        env.update({"DISPLAY": self.display, "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
                    "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"})
        env.update(extra or {})
        return env

    def bus_name_owned(self, name):
        """Whether a program on the desktop's bus has taken `name`."""
        out = run(["dbus-send", "--session", "--print-reply=literal", "--reply-timeout=10000",
                   "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                   "string:" + name], env=self.environment(), capture_output=True, text=True, timeout=30)
        return out.returncode == 0 and out.stdout.split() == ["boolean", "true"]

    def log_names(self):
        """The desktop's logs, the program's error stream ("driver.log") first."""
        try:
            names = sorted(n for n in os.listdir(self.log_dir) if n.endswith(".log"))
        except FileNotFoundError:
            return []
        return sorted(names, key=lambda n: n != "driver.log")

    def log_tail(self, name="driver.log", lines=80):
        """The last lines of one of the desktop's logs (the program's error
        stream is "driver.log")."""
        try:
            with open(self.log_path(name), encoding="utf-8", errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except FileNotFoundError:
            return ""

    def screenshot(self, path, timeout=20):
        """The whole X screen as it is, taken from the X server itself: it
        needs neither the driver nor the program. None if the server does
        not answer within `timeout` seconds."""
        if not self.display:
            return None
        taken = []

        def take():
            from PIL import ImageGrab
            ImageGrab.grab(xdisplay=self.display).save(path)
            taken.append(path)

        worker = threading.Thread(target=take, daemon=True, name="screenshot of " + self.display)
        worker.start()
        worker.join(timeout)
        return taken[0] if taken else None

    def stop(self):
        """Ends everything the desktop started. Its logs stay in `log_dir`
        when that is not its temporary folder."""
        stuck = []
        for process in reversed(self.processes):
            try:
                end_process(process)
            except AssertionError as error:
                stuck.append(error)
        self.processes.clear()
        if self in Desktop.live:
            Desktop.live.remove(self)
        shutil.rmtree(self.root, ignore_errors=True)
        if stuck:
            raise stuck[0]


class Tray:
    """The program's tray item over D-Bus, as a panel sees it."""

    def __init__(self, bus_address):
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib
        self._glib = GLib
        # GLib gives the connection no limit of its own; the watchdog names it.
        with step("connecting to the desktop's D-Bus for its tray"):
            self._bus = Gio.DBusConnection.new_for_address_sync(
                bus_address,
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
                None, None)

    def _call(self, dest, path, interface, method, args):
        return self._bus.call_sync(dest, path, interface, method, args, None, 0, 5000, None)

    def owner(self, pid=None):
        """The bus name that holds the tray item: of the process `pid`, when
        given. Other peers are not asked: one that answers no calls (the
        accessibility registry does not) would hold each try for the call's
        whole limit."""
        bus = ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus")
        names = self._call(*bus, "ListNames", None).unpack()[0]
        own = self._bus.get_unique_name()
        for name in names:
            if not name.startswith(":") or name == own:
                continue
            try:
                if pid is not None and self._call(*bus, "GetConnectionUnixProcessID",
                                                  self._glib.Variant("(s)", (name,))).unpack()[0] != pid:
                    continue
                self._call(name, TRAY_PATH, "org.freedesktop.DBus.Properties", "Get",
                           self._glib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Title")))
                return name
            except Exception:
                continue
        return None

    def click(self, label, pid=None):
        owner = wait_until(lambda: self.owner(pid), timeout=10, message="the tray item")
        layout = self._call(owner, TRAY_PATH + "/Menu", "com.canonical.dbusmenu", "GetLayout",
                            self._glib.Variant("(iias)", (0, -1, []))).unpack()[1]
        for item_id, props, _children in layout[2]:
            if props.get("label") == label:
                try:
                    self._call(owner, TRAY_PATH + "/Menu", "com.canonical.dbusmenu", "Event",
                               self._glib.Variant("(isvu)", (item_id, "clicked", self._glib.Variant("i", 0), 0)))
                except self._glib.Error:
                    pass  # "Quit" may end the program before it answers
                return
        raise AssertionError(f"no tray item {label!r}")


class Connection(RemoteConnection):
    """The HTTP connection to a driver: each request waits at most
    `answer_limit` seconds for the answer and is sent once (urllib3 would
    send a GET again after a timeout, three times over)."""

    answer_limit = ANSWER_LIMIT

    def _get_connection_manager(self):
        return urllib3.PoolManager(timeout=self.answer_limit, retries=False)


class Driver(webdriver.Remote):
    """A WebDriver session whose every command is a named step with a limit:
    a driver that does not answer fails the step with the command it was
    given."""

    def __init__(self, service_url, options):
        super().__init__(command_executor=Connection(service_url), options=options)

    def set_script_timeout(self, seconds):
        super().set_script_timeout(seconds)
        # An asynchronous script may take its whole time before the driver answers.
        self.command_executor.answer_limit = max(ANSWER_LIMIT, seconds + 60)

    def execute(self, driver_command, params=None):
        what = driver_command
        if params and isinstance(params.get("script"), str):
            what += ": " + _shorten(" ".join(params["script"].split()), 120)
        with step("the driver's answer to " + what):
            try:
                return super().execute(driver_command, params)
            except (urllib3.exceptions.ReadTimeoutError, socket.timeout):
                limit = self.command_executor.answer_limit
                raise AssertionError(f"timed out after {limit} s waiting for the driver's answer to {what}") from None


def stop_service(service):
    """Stops a driver and then whatever it started and left running: a
    program that never connected to it outlives it."""
    started = [(pid, _started_at(pid)) for pid in descendants(service.process.pid)] if service.process else []
    service.stop()
    for pid, began in started:
        # The same process, not a new one that was given its id.
        if began is not None and _started_at(pid) == began:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


class Program:
    """The desktop program in the desktop, driven by WebKitWebDriver."""

    def __init__(self, desktop, binary, extra_env=None, output_dir=None, arguments=()):
        self.desktop = desktop
        self.binary = binary
        self.log_path = desktop.log_path("driver.log")
        self.output_dir = output_dir
        options = Options()
        options.binary_location = binary
        options.add_argument("--automation")
        for argument in arguments:
            options.add_argument(argument)
        options.set_capability("browserName", "Quorindel")
        # The driver hands its environment on to the program.
        service = Service(log_path=self.log_path, env=desktop.environment(extra_env))
        with step("starting WebKitWebDriver"):
            service.start()
        try:
            with step("starting the program through the driver"):
                self.driver = Driver(service.service_url, options)
        except BaseException:
            stop_service(service)
            raise
        self.driver.service = service
        self.driver.set_script_timeout(30)
        # The sanitizer build's program and its web process start slowly on a
        # busy machine (well over 15 s on two loaded cores).
        self.wait_for_js("return typeof window.automation?.showEvent === 'function'", timeout=120,
                         message="the main page script", seen=self._start_seen)

    def _start_seen(self):
        try:
            page = self.js("return [location.href, document.readyState]")
        except Exception as error:
            page = f"no page ({_shorten(error, 200)})"
        return f"the page {page}; the program's last lines:\n{self.desktop.log_tail(lines=15)}"

    def log(self):
        """What the program wrote to its error stream (the page's debug lines among it)."""
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait_for_js(self, script, *args, timeout=15.0, message=None, seen=None):
        return wait_until(lambda: self.js(script, *args), timeout=timeout, message=message or script, seen=seen)

    def at_rest(self, timeout=10.0):
        """Waits until the page has no transition or finite animation running
        and has painted twice since: what a measurement or a screenshot
        should see."""
        wait_until(lambda: self.js("""return document.getAnimations().every((a) => a.playState !== 'running'
                                          || a.effect?.getTiming().iterations === Infinity);"""),
                   timeout=timeout, message="the page at rest")
        self.driver.execute_async_script("""const done = arguments[arguments.length - 1];
            requestAnimationFrame(() => requestAnimationFrame(() => done(true)));""")

    def call(self, command, args=None):
        """Calls a command through the page's bridge: ("ok", value) or ("err", text)."""
        return self.driver.execute_async_script(
            """const done = arguments[arguments.length - 1];
               window.automation.invoke(arguments[0], arguments[1]).then((v) => done(["ok", v]), (e) => done(["err", String(e)]));""",
            command, args or {})

    def text(self, element_id):
        return self.js("const n = document.getElementById(arguments[0]); return n ? n.textContent : null;", element_id)

    def shown(self, element_id):
        return self.js("const n = document.getElementById(arguments[0]); return !!n && !n.classList.contains('hidden');",
                       element_id)

    def screenshot(self, name):
        """What the page shows, as the driver takes it. The driver's
        screenshot waits for the page's next drawing, and a web view that
        draws without compositing (this desktop has no GPU) draws nothing
        while the page stands still; so while it waits, an invisible dot
        asks for drawing at every frame: its text colour changes, and it has
        no text."""
        path = os.path.join(self.output_dir or self.desktop.root, name)
        self.js("""const dot = document.createElement('div');
            dot.id = '__screenshotDot';
            dot.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none';
            document.documentElement.append(dot);
            let flip = false;
            const redraw = () => { flip = !flip; dot.style.color = flip ? '#000' : '#fff';
                                   window.__screenshotFrame = requestAnimationFrame(redraw); };
            redraw();""")
        try:
            self.driver.save_screenshot(path)
        finally:
            self.js("cancelAnimationFrame(window.__screenshotFrame); document.getElementById('__screenshotDot')?.remove();")
        return path

    def pid(self):
        """The program's process id (the driver starts it)."""
        program_file = os.path.realpath(self.binary)
        return wait_until(lambda: next((p for p in descendants(self.driver.service.process.pid)
                                        if _executable(p) == program_file), None),
                          timeout=10, message="the program's process")

    def web_processes(self):
        return web_processes(self.pid())

    def alive(self):
        """Whether the driver still reaches the program (the driver ends with it)."""
        try:
            self.driver.title
            return True
        except Exception:
            return False

    def quit(self):
        """Quits as the learner does, through the tray "Quit Quorindel"; the
        driver then ends too. The driver ends a program that did not quit."""
        try:
            Tray(self.desktop.bus_address).click("Quit Quorindel", self.pid())
            wait_until(lambda: not self.alive(), timeout=15, message="the program to quit")
        finally:
            try:
                self.driver.quit()
            except (WebDriverException, urllib3.exceptions.HTTPError):
                pass  # the driver ended with the program
            finally:
                stop_service(self.driver.service)


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f)


def record_calls(app):
    """Records from now on every core command the page invokes, with its arguments."""
    app.js("""if (!window.__calls) {
                window.__calls = [];
                const inner = window.automation.invoke;
                window.automation.invoke = (command, args) => { window.__calls.push([command, args]); return inner(command, args); };
              }
              window.__calls.length = 0;""")


def calls(app, command):
    """The arguments of each recorded call of `command`, oldest first."""
    return app.js("return window.__calls.filter((c) => c[0] === arguments[0]).map((c) => c[1])", command)
