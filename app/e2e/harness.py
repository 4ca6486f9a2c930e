"""The real desktop the web-view tests run in, and the program under test.

A `Desktop` is a private X server (Xvfb), a D-Bus session bus, a PulseAudio
server with a null sink, and XDG folders of its own; everything it starts is
ended by its process id. A `Program` is the desktop program started by
WebKitWebDriver with "--automation", driven through Selenium's WebKitGTK
driver. The checks reach the page only through the screen and the one object
it publishes under that flag, `window.automation`; the helpers here call its
commands through that object's bridge.
"""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.webkitgtk.options import Options

IDENTIFIER = "com.tessaline.app"
TRAY_PATH = "/org/ayatana/NotificationItem/com_tessaline_app"


def wait_until(check, timeout=10.0, interval=0.05, message="condition"):
    """Polls `check` until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {message}")
        time.sleep(interval)


def end_process(process, grace=3.0):
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        # A killed process always ends; a busy machine may take longer than
        # the grace to reap it.
        process.kill()
        process.wait()


def npm_dir(source_dir, package):
    """The folder the setup script unpacked an npm package into."""
    out = subprocess.run(["bash", os.path.join(source_dir, "scripts", "setup"), "--npm-dir", package],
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
    def __init__(self, root_prefix="qd-e2e-"):
        self.root = tempfile.mkdtemp(prefix=root_prefix)
        self.processes = []
        for sub in ("runtime", "home", "data", "cache", "config"):
            os.makedirs(os.path.join(self.root, sub))
        os.chmod(self.runtime_dir, 0o700)
        try:
            self._start_x()
            self._start_bus()
            self._start_sound()
        except BaseException:
            self.stop()
            raise

    @property
    def runtime_dir(self):
        return os.path.join(self.root, "runtime")

    @property
    def data_dir(self):
        """The program's application data folder."""
        return os.path.join(self.root, "data", IDENTIFIER)

    def _log(self, name):
        return open(os.path.join(self.root, name), "wb")

    def _start_x(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
                                 "-nolisten", "tcp"], pass_fds=[write_end], stderr=self._log("xvfb.log"))
        self.processes.append(xvfb)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 1)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def _start_bus(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=self._log("dbus.log"), env=self._base_env())
        self.processes.append(bus)
        self.bus_address = bus.stdout.readline().decode().strip()
        if not self.bus_address:
            raise RuntimeError("dbus-daemon did not start")

    def _start_sound(self):
        env = dict(self._base_env(), HOME=self.runtime_dir)
        pulse = subprocess.Popen(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                                  "--load=module-native-protocol-unix",
                                  "--load=module-null-sink sink_name=testsink rate=48000",
                                  "--log-target=file:" + os.path.join(self.root, "pulse.log")],
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(pulse)
        wait_until(lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0,
                   timeout=15, message="PulseAudio")
        subprocess.run(["pactl", "set-default-source", "testsink.monitor"], env=env, check=True,
                       capture_output=True)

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
        out = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                             env=self.environment(), capture_output=True, text=True)
        return out.returncode == 0 and out.stdout.split() == ["boolean", "true"]

    def log_tail(self, name="driver.log", lines=80):
        """The last lines of one of the desktop's logs (the program's error
        stream is "driver.log")."""
        try:
            with open(os.path.join(self.root, name), encoding="utf-8", errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except FileNotFoundError:
            return ""

    def stop(self, keep_logs_in=None):
        """Ends everything the desktop started; its logs are first copied to
        `keep_logs_in`, where one is given."""
        for process in reversed(self.processes):
            end_process(process)
        self.processes.clear()
        if keep_logs_in:
            os.makedirs(keep_logs_in, exist_ok=True)
            for name in os.listdir(self.root):
                if name.endswith(".log"):
                    shutil.copy(os.path.join(self.root, name), keep_logs_in)
        shutil.rmtree(self.root, ignore_errors=True)


class Tray:
    """The program's tray item over D-Bus, as a panel sees it."""

    def __init__(self, bus_address):
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib
        self._glib = GLib
        self._bus = Gio.DBusConnection.new_for_address_sync(
            bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def _call(self, dest, path, interface, method, args):
        return self._bus.call_sync(dest, path, interface, method, args, None, 0, 5000, None)

    def owner(self):
        names = self._call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ListNames", None).unpack()[0]
        for name in names:
            if not name.startswith(":"):
                continue
            try:
                self._call(name, TRAY_PATH, "org.freedesktop.DBus.Properties", "Get",
                           self._glib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Title")))
                return name
            except Exception:
                continue
        return None

    def click(self, label):
        owner = wait_until(self.owner, timeout=10, message="the tray item")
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


class Program:
    """The desktop program in the desktop, driven by WebKitWebDriver."""

    def __init__(self, desktop, binary, extra_env=None, output_dir=None, arguments=()):
        self.desktop = desktop
        self.binary = binary
        self.log_path = os.path.join(desktop.root, "driver.log")
        options = Options()
        options.binary_location = binary
        options.add_argument("--automation")
        for argument in arguments:
            options.add_argument(argument)
        options.set_capability("browserName", "Quorindel")
        # Selenium 4.8 starts the driver with this process's environment; the
        # driver hands it on to the program.
        saved = dict(os.environ)
        os.environ.clear()
        os.environ.update(desktop.environment(extra_env))
        try:
            self.driver = webdriver.WebKitGTK(options=options, service_log_path=self.log_path)
        finally:
            os.environ.clear()
            os.environ.update(saved)
        self.output_dir = output_dir
        self.driver.set_script_timeout(30)
        # The sanitizer build's program and its web process start slowly on a
        # busy machine (well over 15 s on two loaded cores).
        self.wait_for_js("return typeof window.automation?.showEvent === 'function'", timeout=120,
                         message="the main page script")

    def log(self):
        """What the program wrote to its error stream (the page's debug lines among it)."""
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait_for_js(self, script, *args, timeout=15.0, message=None):
        return wait_until(lambda: self.js(script, *args), timeout=timeout, message=message or script)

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
            Tray(self.desktop.bus_address).click("Quit Quorindel")
            wait_until(lambda: not self.alive(), timeout=15, message="the program to quit")
        finally:
            try:
                self.driver.quit()
            except WebDriverException:
                pass
            self.driver.service.stop()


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
