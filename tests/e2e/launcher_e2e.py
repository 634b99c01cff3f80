#!/usr/bin/env python3
"""End-to-end checks of the real launcher in a private X display and D-Bus session.

Usage: launcher_e2e.py LAUNCHER SCENARIO   (run it through run-under-display; the
wayland scenario through run-under-wayland; for the installed scenario LAUNCHER is the
prefix of an installation)

Each scenario starts the real orvane-games-launcher against fixture pages served on
127.0.0.1, in temporary XDG folders, and asserts on what the window system shows, what
the pages report back to the fixture server, the launcher's log, and the addresses that
reach a recording stand-in for the desktop's browser.
"""
import http.server
import json
import re
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
TITLE = "Orvane Games Launcher \u00b7 Nimbo v3.5.0"


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def wait_for_quietly(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    return None


def wait_for(what, predicate, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


class FixtureServer:
    """Serves the fixture folder and records what pages POST to /seen.

    Besides the files: /cue/NAME answers "go" once the test has added NAME to `cues`;
    /hold/NAME/PATH answers like PATH, but only once NAME is among the cues;
    /redirect?to=ADDRESS redirects there; and /attachment/NAME answers a small text file
    marked as an attachment. Every GET and
    HEAD path is kept in `requests`."""

    def __init__(self):
        self.seen = []
        self.cues = set()
        self.reports = []
        self.report_answer = (200, b'{"id":42}')
        self.requests = []
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=FIXTURES, **kwargs)

            def answer(self, body, content_type="text/plain", extra=()):
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                for name, value in extra:
                    self.send_header(name, value)
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)

            def special(self):
                server.requests.append(self.path)
                if self.path.startswith("/cue/"):
                    self.answer(b"go" if self.path[len("/cue/"):] in server.cues else b"wait")
                    return True
                if self.path.startswith("/hold/"):
                    name, _, rest = self.path[len("/hold/"):].partition("/")
                    deadline = time.monotonic() + 60
                    while name not in server.cues and time.monotonic() < deadline:
                        time.sleep(0.05)
                    self.path = "/" + rest
                    return False
                if self.path.startswith("/redirect?to="):
                    self.send_response(302)
                    self.send_header("Location", urllib.parse.unquote(self.path[len("/redirect?to="):]))
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return True
                if self.path.startswith("/attachment/"):
                    name = self.path[len("/attachment/"):]
                    self.answer(b"a file the page wants saved\n", extra=[
                        ("Content-Disposition", 'attachment; filename="%s"' % name)])
                    return True
                return False

            def do_GET(self):
                if not self.special():
                    super().do_GET()

            def do_HEAD(self):
                if not self.special():
                    super().do_HEAD()

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                if self.path == "/api/crash/ReportNow":
                    # The report server of the demo launcher, which reports to its portal.
                    server.reports.append({"user_agent": self.headers.get("User-Agent"),
                                           "content_type": self.headers.get("Content-Type"),
                                           "payload": json.loads(body)})
                    status, answer = server.report_answer
                    self.send_response(status)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(answer)))
                    self.end_headers()
                    self.wfile.write(answer)
                    return
                try:
                    server.seen.append(json.loads(body))
                except ValueError:
                    pass
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.port = self.httpd.server_address[1]

    def url(self, path, host="127.0.0.1"):
        return "http://%s:%d/%s" % (host, self.port, path)

    def value(self, what):
        for item in self.seen:
            if item.get("what") == what:
                return item
        return None


class Home:
    """Temporary XDG folders, with a recording stand-in for the default browser."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="orvane-e2e-")
        self.env = dict(os.environ)
        for name, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                          ("XDG_DATA_HOME", "data"), ("XDG_RUNTIME_DIR", "runtime")):
            path = os.path.join(self.root, sub)
            os.makedirs(path, mode=0o700)
            self.env[name] = path
        self.env["HOME"] = self.root
        self.opened = os.path.join(self.root, "opened.txt")
        recorder = os.path.join(self.root, "record-url")
        with open(recorder, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % self.opened)
        os.chmod(recorder, 0o755)
        apps = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "record-url.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Record URL\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n" % recorder)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(
                "x-scheme-handler/%s=record-url.desktop\n" % s for s in ("http", "https", "mailto")))

    def opened_urls(self):
        try:
            with open(self.opened) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def log(self):
        try:
            with open(os.path.join(self.env["XDG_CACHE_HOME"], "nimbo", "log", "launcher.log")) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def xdotool(*args):
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    return result.stdout.strip().splitlines() if result.returncode == 0 else []


def launcher_windows(visible_only=False):
    args = ["search"] + (["--onlyvisible"] if visible_only else []) + ["--name", "^%s$" % TITLE]
    return xdotool(*args)


def start(launcher, home, address, *extra, pass_fds=(), wrapper=()):
    """Starts a launcher (through `wrapper`, a command that ends by running the rest); its
    output goes to files, never to pipes nobody drains."""
    count = len([n for n in os.listdir(home.root) if n.startswith("stderr-")])
    err = open(os.path.join(home.root, "stderr-%d.txt" % count), "w+")
    process = subprocess.Popen([*wrapper, launcher, address, *extra], env=home.env, stdout=subprocess.DEVNULL,
                               stderr=err, text=True, pass_fds=pass_fds)
    process.stderr_file = err
    return process


def stderr_of(process):
    process.stderr_file.flush()
    process.stderr_file.seek(0)
    return process.stderr_file.read()


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def descendants(pid):
    """The processes below `pid`, each with its parent and name: WebKit's web process runs
    two bwrap processes below the launcher."""
    parent_of, name_of = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        name_of[int(entry)] = stat[stat.index("(") + 1:stat.rindex(")")]
        parent_of[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])
    found, todo = {}, [pid]
    while todo:
        parent = todo.pop()
        for child, its_parent in parent_of.items():
            if its_parent == parent and child not in found:
                found[child] = (parent, name_of[child])
                todo.append(child)
    return found


def web_process(pid):
    """The launcher's web process, however deep below it."""
    for child, (_, name) in descendants(pid).items():
        if name.startswith("WebKitWebProces"):
            return child
    return None


def sandbox_of(pid, web):
    """The names and ids of the processes between the launcher and its web process."""
    below = descendants(pid)
    chain, at = [], below[web][0]
    while at != pid:
        chain.append((below[at][1], at))
        at = below[at][0]
    return chain


def gone(pid):
    """Ended and reaped: nothing of it is left."""
    return not os.path.exists("/proc/%d" % pid)


def scenario_window(launcher):
    """The window, its title and size, the log, and a second start showing the first."""
    server, home = FixtureServer(), Home()
    first = start(launcher, home, server.url("portal.html"))
    try:
        window = wait_for("the launcher window", lambda: launcher_windows(visible_only=True))[0]
        geometry = xdotool("getwindowgeometry", window)
        if not any("Geometry: 1000x700" in line for line in geometry):
            fail("window geometry is %r" % geometry)
        wait_for("the page script", lambda: server.value("ipc-replaced"))
        if server.value("interop")["value"] != "object":
            fail("window.interop is %r" % server.value("interop"))
        if server.value("ipc-frozen")["value"] is not True or server.value("ipc-replaced")["value"] is not False:
            fail("window.ipc can be changed by the page: %r" % server.seen)
        wait_for("the Running line", lambda: "Running" in home.log())
        lines = home.log().splitlines()
        if len(lines) != 2 or not lines[0].endswith("Window shown; making its page view (WebView2 on Windows)") \
                or not lines[1].endswith("] Running"):
            fail("launcher.log holds %r" % lines)

        xdotool("windowminimize", "--sync", window)
        wait_for("the window to be minimised", lambda: not launcher_windows(visible_only=True))
        second = start(launcher, home, server.url("portal.html"))
        try:
            code = second.wait(30)
        except subprocess.TimeoutExpired:
            fail("the second launcher did not end")
        if code != 0:
            fail("the second launcher ended with %d: %s" % (code, stderr_of(second)))
        wait_for("the first window to come back", lambda: launcher_windows(visible_only=True))
        if first.poll() is not None:
            fail("the first launcher ended")
    finally:
        stop(first)
        home.cleanup()


def scenario_interop(launcher):
    """Messages from the portal reach the launcher; a foreign iframe's never do."""
    server, other, home = FixtureServer(), FixtureServer(), Home()
    other_origin = "http://localhost:%d" % other.port
    process = start(launcher, home, server.url("portal.html?do=interop&other=" + other_origin))
    try:
        wait_for("the main page's links", lambda: len(home.opened_urls()) >= 2)
        wait_for("the intruding iframe", lambda: other.value("intruder") or server.value("intruder"))
        window = wait_for("the window", lambda: launcher_windows(visible_only=True))[0]
        # A link with a target opens outside, not in a new launcher window.
        xdotool("mousemove", "--window", window, "100", "60", "click", "1")
        wait_for("the new-window link", lambda: "https://example.invalid/blank-target" in home.opened_urls())
        time.sleep(1.0)
        opened = home.opened_urls()
        expected = ["mailto:player@example.invalid", "https://example.invalid/from-main",
                    "https://example.invalid/blank-target"]
        if sorted(opened) != sorted(expected):
            fail("opened %r, expected %r" % (opened, expected))
        if len(launcher_windows()) != 1:
            fail("a second launcher window appeared")
    finally:
        stop(process)
        home.cleanup()


def scenario_navigation(launcher):
    """Addresses for the desktop go out only on a person's click, a mail address with only
    its address, subject and body; nothing a page or an advertisement frame does on its
    own opens anything."""
    server, other, home = FixtureServer(), FixtureServer(), Home()
    other_origin = "http://localhost:%d" % other.port
    process = start(launcher, home, server.url("outside.html?other=" + other_origin))
    try:
        still = wait_for("the page after its own navigations", lambda: server.value("still-here"))
        if still["value"] != "/outside.html":
            fail("the page navigated away: %r" % still)
        wait_for("the advertisement's tries", lambda: other.value("ad-done"))
        time.sleep(1.0)
        if home.opened_urls():
            fail("without a click these opened: %r" % home.opened_urls())
        window = wait_for("the window", lambda: launcher_windows(visible_only=True))[0]
        xdotool("mousemove", "--window", window, "100", "60", "click", "1")
        expected = ["mailto:nav@example.invalid?subject=Hi&body=Text"]
        deadline = time.monotonic() + 10
        while home.opened_urls() != expected and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(0.5)
        if home.opened_urls() != expected:
            fail("opened %r, expected %r" % (home.opened_urls(), expected))
    finally:
        stop(process)
        home.cleanup()


def scenario_channel(launcher):
    """A foreign page that posts while a slow page of the portal's origin loads reaches
    nothing, whether it goes there directly or through a redirect of its own site."""
    for way in ("direct", "redirect"):
        server, other, home = FixtureServer(), FixtureServer(), Home()
        other_origin = "http://localhost:%d" % other.port
        query = "leave.html?other=" + other_origin + ("&redirect=1" if way == "redirect" else "")
        process = start(launcher, home, server.url(query))
        try:
            if wait_for("the foreign page", lambda: other.value("poster-ready"))["value"] != "object":
                fail("the foreign page has no window.ipc to post with")
            wait_for("the slow page's request", lambda: "/hold/slow/arrived.html" in server.requests)
            # The foreign page keeps posting while the portal's origin loads.
            time.sleep(2.0)
            server.cues.add("slow")
            if wait_for("the slow page", lambda: server.value("arrived"))["value"] != "object":
                fail("the page of the portal's origin has no window.interop")
            time.sleep(1.0)
            if home.opened_urls():
                fail("%s: the foreign page's messages were heard: %d opened" % (way, len(home.opened_urls())))
        finally:
            stop(process)
            home.cleanup()


def scenario_answers(launcher):
    """The launcher's answers reach only the portal: a foreign page with callbacks of the
    same names gets none of them."""
    server, other, home = FixtureServer(), FixtureServer(), Home()
    other_origin = "http://localhost:%d" % other.port
    process = start(launcher, home, server.url("answers.html?other=" + other_origin))
    try:
        wait_for("the Play", lambda: server.value("played"))
        wait_for("the foreign page", lambda: other.value("callbacks-ready"))
        wait_for("the game page's request", lambda: "/hold/game/held-game.html" in server.requests)
        # The game's page comes only now: the failed start is answered while the foreign
        # page is shown.
        server.cues.add("game")
        wait_for("the failure's dialog", lambda: len(launcher_windows(visible_only=True)) == 2, 30)
        time.sleep(1.0)
        called = [item["value"] for item in other.seen if item.get("what") == "called"]
        if called:
            fail("the foreign page was called: %r" % called)
    finally:
        stop(process)
        home.cleanup()


def scenario_downloads(launcher):
    """An attachment, clicked in the page and in a frame, and a link marked for download,
    leave the Downloads folder and the home empty of them."""
    server, other, home = FixtureServer(), FixtureServer(), Home()
    downloads = os.path.join(home.root, "Downloads")
    os.makedirs(downloads)
    with open(os.path.join(home.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    other_origin = "http://localhost:%d" % other.port
    process = start(launcher, home, server.url("downloads.html?other=" + other_origin))
    try:
        window = wait_for("the window", lambda: launcher_windows(visible_only=True))[0]
        wait_for("the page", lambda: server.value("ready"))
        wait_for("the frame", lambda: "/downloads-frame.html" in other.requests)
        time.sleep(0.5)
        for y in ("60", "190", "320"):
            xdotool("mousemove", "--window", window, "100", y, "click", "1")
            time.sleep(0.3)
        wait_for("the attachment's request", lambda: "/attachment/report.txt" in server.requests, 10)
        wait_for("the frame's attachment's request", lambda: "/attachment/frame-report.txt" in other.requests, 10)
        time.sleep(2.0)
        saved = [os.path.join(folder, name) for folder, _, names in os.walk(home.root) for name in names
                 if name in ("report.txt", "frame-report.txt", "saved.html") or "report" in name and "part" in name]
        if os.listdir(downloads) or saved:
            fail("files were saved: %r %r" % (os.listdir(downloads), saved))
        if process.poll() is not None:
            fail("the launcher ended")
    finally:
        stop(process)
        home.cleanup()


SCRIPT_CASES = [
    "play pressed twice posts one message",
    "starting again without a name keeps the stored name",
    "the note ends by the page's own timer, counted from the last mark",
    "a preview answer for a game or reason no longer chosen is ignored",
    "each send outcome shows its text, and only a sent report turns Cancel into Close",
    "Escape anywhere in the form removes it",
    "a page shown again from the back-forward cache has no stale note",
]


def scenario_script_cases(launcher):
    """The page script's own edge cases, run by one fixture page in the real web view."""
    server, home = FixtureServer(), Home()
    process = start(launcher, home, server.url("script-cases.html"))
    try:
        def results():
            found = {item["value"]["name"]: item["value"] for item in server.seen if item.get("what") == "case"}
            return found if len(found) == len(SCRIPT_CASES) else None
        found = wait_for("every case", results, 30)
        failed = ["%s: %s" % (name, found[name]["detail"]) for name in SCRIPT_CASES
                  if name not in found or found[name]["passed"] is not True]
        if failed or sorted(found) != sorted(SCRIPT_CASES):
            fail("cases failed: %r (ran %r)" % (failed, sorted(found)))
    finally:
        stop(process)
        home.cleanup()


def read_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return None


def scenario_page(launcher):
    """The page script on the portal: version, settings under the cog, clearing, windows."""
    server, other, home = FixtureServer(), FixtureServer(), Home()
    config = os.path.join(home.env["XDG_CONFIG_HOME"], "nimbo")
    os.makedirs(config)
    prefs = os.path.join(config, "preferences.toml")
    with open(prefs, "w") as f:
        f.write("# the player's settings\nframe_interpolation = true\nauto_scale = false\n\n[window]\nwidth = 800\n")
    http_cache = os.path.join(home.env["XDG_CACHE_HOME"], "nimbo", "http")
    os.makedirs(os.path.join(http_cache, "sub"))
    with open(os.path.join(http_cache, "sub", "entry"), "w") as f:
        f.write("cached")
    log_folder = os.path.join(home.env["XDG_CACHE_HOME"], "nimbo", "log")

    other_origin = "http://localhost:%d" % other.port
    process = start(launcher, home, server.url("full-portal.html?other=" + other_origin))
    try:
        version = wait_for("the version", lambda: server.value("version"))["value"]
        if version != 220:
            fail("clientVersion() is %r" % version)
        if wait_for("the checkboxes", lambda: server.value("boxes"))["value"] != [True, False]:
            fail("the checkboxes show %r" % server.value("boxes"))
        wait_for("Smooth Motion off in preferences.toml",
                 lambda: "frame_interpolation = false" in (read_text(prefs) or ""))
        text = read_text(prefs)
        if not text.startswith("# the player's settings\n") or "[window]\nwidth = 800" not in text:
            fail("preferences.toml lost its other content: %r" % text)
        # The player changes its settings; the cog click reads them again.
        with open(prefs, "w") as f:
            f.write("frame_interpolation = true\nauto_scale = true\n")
        server.cues.add("stored")
        after = wait_for("the boxes after the cog", lambda: server.value("after-cog"))["value"]
        if after != [True, True]:
            fail("after the cog the boxes show %r" % after)
        wait_for("the player cache to be cleared", lambda: os.path.isdir(http_cache) and not os.listdir(http_cache)
                 or not os.path.exists(http_cache))
        if not os.path.isdir(log_folder):
            fail("clearing removed the log folder")
        server.cues.add("cleared")
        foreign = wait_for("the page of another origin", lambda: other.value("foreign"))["value"]
        if foreign != "undefined":
            fail("window.interop on another origin is %r" % foreign)
    finally:
        stop(process)
        home.cleanup()


def scenario_popup(launcher):
    """window.open() goes to the browser and opens no launcher window."""
    server, home = FixtureServer(), Home()
    process = start(launcher, home, server.url("full-portal.html?other=http://localhost:9"))
    try:
        window = wait_for("the window", lambda: launcher_windows(visible_only=True))[0]
        wait_for("the page", lambda: server.value("version"))
        xdotool("mousemove", "--window", window, "100", "40", "click", "1")
        wait_for("window.open in the browser", lambda: "https://example.invalid/popup" in home.opened_urls())
        time.sleep(0.5)
        if len(launcher_windows()) != 1:
            fail("a second launcher window appeared")
    finally:
        stop(process)
        home.cleanup()


def window_area(window):
    """A window's width times height, or 0 when it is gone."""
    result = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True, text=True)
    found = re.search(r"Geometry: (\d+)x(\d+)", result.stdout)
    return int(found.group(1)) * int(found.group(2)) if found else 0


def page_painted(window, path):
    """Whether the window's own pixels (its client area, no frame) show a painted page:
    a view that has not painted yet is one or two flat colours."""
    taken = subprocess.run(["import", "-window", window, path], capture_output=True)
    if taken.returncode != 0:
        return False
    colours = subprocess.run(["convert", path, "-format", "%k", "info:"], capture_output=True, text=True)
    return colours.returncode == 0 and int(colours.stdout.strip() or 0) > 16


def keep_screenshot(name, painted=None):
    """Keeps a picture of the screen for a person to look at, once the page has painted
    inside the launcher's main window (or inside the window `painted`, when given)."""
    artifacts = os.environ.get("E2E_ARTIFACTS")
    if not artifacts:
        return
    os.makedirs(artifacts, exist_ok=True)
    path = os.path.join(artifacts, name)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        # The main window is the largest of those with the launcher's title (a dialog
        # carries the title too).
        window = painted or max(launcher_windows(visible_only=True), key=window_area, default=None)
        if window and page_painted(window, path):
            break
        time.sleep(0.5)
    else:
        print("note: %s was taken before the page painted" % name, flush=True)
    subprocess.run(["import", "-window", "root", path], capture_output=True)


def scenario_report_form(launcher):
    """The report form validates "Other" and shows the launcher's preview of what's sent;
    it keeps its keys from the page's own handlers, and the focus it gives back lands on
    the settings button when the page hides the link that opened it."""
    server, home = FixtureServer(), Home()
    process = start(launcher, home, server.url("report-portal.html"))
    try:
        if wait_for("the form", lambda: server.value("other-empty"))["value"] is not True:
            fail("Send is enabled for Other without a description")
        if wait_for("the description", lambda: server.value("other-filled"))["value"] is not False:
            fail("Send stays disabled with a description")
        preview = wait_for("the preview", lambda: server.value("preview"))["value"]
        fields = [line for line in preview.split("\n\n") if ": " in line]
        if len(fields) < 10 or "problemDesc: The moor went dark after the bell." not in fields:
            fail("the preview shows %r" % preview)
        keep_screenshot("report-form.png")
        escape = wait_for("Escape in the form", lambda: server.value("escape"))["value"]
        if escape != {"gone": True, "pageKeys": []}:
            fail("Escape and Tab in the form: %r" % escape)
        focus = wait_for("the focus after Cancel", lambda: server.value("focus-after-cancel"))["value"]
        if focus != "cog":
            fail("after Cancel, with the link hidden, the focus is on %r" % focus)
    finally:
        stop(process)
        home.cleanup()


def reports_folder(home):
    return os.path.join(home.env["XDG_CONFIG_HOME"], "nimbo", "reports")


def scenario_report_wait(launcher):
    """A report within minutes of the last accepted one waits, and says so in the form."""
    server, home = FixtureServer(), Home()
    folder = reports_folder(home)
    os.makedirs(folder)
    last_send = os.path.join(folder, "last-send")
    with open(last_send, "w") as f:
        f.write(str(int(time.time())))
    process = start(launcher, home, server.url("report-send.html?do=send"))
    try:
        status = wait_for("the form's answer", lambda: server.value("status"), 30)["value"]
        if status != "Please wait a few minutes before sending another report.":
            fail("the form says %r" % status)
        if server.reports:
            fail("a report was sent: %r" % server.reports)
    finally:
        stop(process)
        home.cleanup()


def scenario_report_send(launcher):
    """Send reaches the report server (the demo launcher's: its portal on loopback) and shows its answer."""
    server, home = FixtureServer(), Home()
    process = start(launcher, home, server.url("report-send.html?do=send"))
    try:
        status = wait_for("the form's answer", lambda: server.value("status"), 40)["value"]
        if status != "Sent: #42. Thank you!":
            fail("the form says %r" % status)
        keep_screenshot("report-sent.png")
        if len(server.reports) != 1:
            fail("the server got %d reports" % len(server.reports))
        report = server.reports[0]
        payload = report["payload"]
        if report["user_agent"] != "OrvaneLauncher/3.5.0" or report["content_type"] != "application/json":
            fail("the report came with %r" % report)
        if payload.get("shortDesc") != "Crashed: brackenmoor" or payload.get("problemDesc") != "The bell tower froze." \
                or len(payload) != 14:
            fail("the server got %r" % payload)
        last_send = read_text(os.path.join(reports_folder(home), "last-send"))
        if not last_send or not last_send.isdigit() or abs(int(last_send) - time.time()) > 120:
            fail("last-send holds %r" % last_send)
    finally:
        stop(process)
        home.cleanup()


def minimise(window):
    """Minimises a window as a user would. A window manager that is still starting takes
    no such request, so it is repeated until the window is gone from the screen."""
    deadline = time.monotonic() + 30
    while launcher_windows(visible_only=True):
        if time.monotonic() > deadline:
            fail("the window manager did not minimise the window")
        xdotool("windowminimize", window)
        time.sleep(0.3)


def thread_switches(process, name):
    """Context switches so far of the process's threads called `name`."""
    total, found = 0, False
    for task in os.listdir("/proc/%d/task" % process.pid):
        try:
            if read_text("/proc/%d/task/%s/comm" % (process.pid, task)).strip() != name:
                continue
            found = True
            for line in read_text("/proc/%d/task/%s/status" % (process.pid, task)).splitlines():
                if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                    total += int(line.split(":")[1])
        except (AttributeError, FileNotFoundError):
            pass
    if not found:
        fail("the launcher has no %r thread" % name)
    return total


def scenario_report_request(launcher):
    """On a new account, with no reports folder nor the folder above it: the request
    thread sleeps until the player makes them, and the request written at once, while the
    window is minimised, brings it up with the form on that game."""
    server, home = FixtureServer(), Home()
    folder = reports_folder(home)
    process = start(launcher, home, server.url("report-send.html?do=request"))
    try:
        window = wait_for("the window", lambda: launcher_windows(visible_only=True), 30)[0]
        wait_for("the page", lambda: server.value("ready"), 30)
        before = thread_switches(process, "report requests")
        time.sleep(2)
        if thread_switches(process, "report requests") - before > 1:
            fail("the request thread woke %d times while nothing was there"
                 % (thread_switches(process, "report requests") - before))
        minimise(window)
        os.mkdir(os.path.dirname(folder))
        time.sleep(0.3)
        os.mkdir(folder)
        request = os.path.join(folder, "open-form.json")
        with open(request + ".tmp", "w") as f:
            json.dump({"game": "Gearhollow", "pid": 1234}, f)
        os.rename(request + ".tmp", request)
        form = wait_for("the form", lambda: server.value("form"), 30)["value"]
        if form["game"] != "Gearhollow":
            fail("the form opened on %r" % form)
        wait_for("the window to come back", lambda: launcher_windows(visible_only=True), 30)
        if os.path.exists(request):
            fail("the request file is still there")
        keep_screenshot("report-request.png")
    finally:
        stop(process)
        home.cleanup()


def scenario_close(launcher):
    """Without a StatusNotifier host: the no-tray line, and closing the window ends with 0."""
    server, home = FixtureServer(), Home()
    process = start(launcher, home, server.url("portal.html"))
    try:
        wait_for("the window", lambda: launcher_windows(visible_only=True))
        wait_for("the Running line", lambda: "Running" in home.log())
        lines = stderr_of(process).splitlines()
        if lines.count(NO_TRAY) != 1 or [line for line in lines if line.startswith("Tray:")] != [NO_TRAY]:
            fail("without a StatusNotifier host stderr holds %r" % lines)
        if "Tray:" in home.log():
            fail("the tray line went to launcher.log")
        close_window()
        try:
            code = process.wait(30)
        except subprocess.TimeoutExpired:
            fail("the launcher did not end after its window was closed")
        if code != 0:
            fail("the launcher ended with %d" % code)
    finally:
        stop(process)
        home.cleanup()


NO_TRAY = "Tray: no appindicator library or StatusNotifier host; running without a tray icon"
WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_SERVICE = "/usr/libexec/ayatana-indicator-application/ayatana-indicator-application-service"


def gdbus(*args):
    result = subprocess.run(["gdbus", "call", "--session", *args], capture_output=True, text=True, timeout=10)
    return result.stdout if result.returncode == 0 else None


def start_watcher():
    """A real StatusNotifierWatcher on the private session bus."""
    watcher = subprocess.Popen([WATCHER_SERVICE], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for("the StatusNotifier watcher", lambda: "true" in (gdbus(
        "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
        "--method", "org.freedesktop.DBus.NameHasOwner", WATCHER) or ""), 10)
    return watcher


class TrayMenu:
    """The launcher's tray item as the watcher knows it, and its menu over dbusmenu."""

    def __init__(self):
        items = wait_for("the tray item", lambda: re.findall(r"'(:[0-9.]+)(/[^']+)'", gdbus(
            "--dest", WATCHER, "--object-path", "/StatusNotifierWatcher", "--method",
            "org.freedesktop.DBus.Properties.Get", WATCHER, "RegisteredStatusNotifierItems") or ""), 10)
        if len(items) != 1:
            fail("the watcher knows the items %r" % items)
        self.bus, self.item = items[0]
        self.menu = re.search(r"'([^']+)'", self.item_property("Menu")).group(1)

    def item_property(self, name):
        reply = gdbus("--dest", self.bus, "--object-path", self.item, "--method",
                      "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name)
        if reply is None:
            fail("the tray item has no %s" % name)
        return reply

    def layout(self):
        """The top-level items: (dbusmenu id, label or "-" for a separator, toggle state or None)."""
        reply = gdbus("--dest", self.bus, "--object-path", self.menu, "--method",
                      "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
        if reply is None:
            return []
        items = []
        for number, properties in re.findall(r"<\((\d+), \{(.*?)\}, (?:@av )?\[\]\)>", reply):
            if "'visible': <false>" in properties:
                continue
            label = re.search(r"'label': <'((?:[^'\\]|\\.)*)'>", properties)
            toggle = re.search(r"'toggle-state': <(-?\d+)>", properties)
            text = "-" if "'type': <'separator'>" in properties else (label.group(1) if label else None)
            items.append((int(number), text, int(toggle.group(1)) if toggle else None))
        return items

    def labels(self):
        return [label for _, label, _ in self.layout()]

    def click(self, label):
        numbers = [number for number, text, _ in self.layout() if text == label]
        if len(numbers) != 1:
            fail("no single menu item %r in %r" % (label, self.layout()))
        if gdbus("--dest", self.bus, "--object-path", self.menu, "--method", "com.canonical.dbusmenu.Event",
                 "--", str(numbers[0]), "clicked", "<int32 0>", "0") is None:
            fail("clicking %r failed" % label)


def close_window():
    """Asks the window manager to close the launcher window, as a user would. A window
    manager that is still starting lists no windows yet, so the request is repeated."""
    deadline = time.monotonic() + 10
    while True:
        result = subprocess.run(["wmctrl", "-c", TITLE], capture_output=True, text=True)
        if result.returncode == 0:
            return
        if time.monotonic() > deadline:
            fail("the window manager took no close request: %r" % result.stderr)
        time.sleep(0.1)


FIXED_TOP = ["Show Launcher", "Clear Cache", "Smooth Motion", "-"]


def scenario_tray(launcher):
    """With a StatusNotifier host: the icon and its menu of the page's games, hiding on close, Quit."""
    server, home = FixtureServer(), Home()
    watcher = start_watcher()
    http_cache = os.path.join(home.env["XDG_CACHE_HOME"], "nimbo", "http")
    os.makedirs(http_cache)
    with open(os.path.join(http_cache, "entry"), "w") as f:
        f.write("cached")
    prefs = os.path.join(home.env["XDG_CONFIG_HOME"], "nimbo", "preferences.toml")
    with open(os.path.dirname(prefs), "w") as f:
        f.write("a file where the player's settings folder belongs")
    icon_folder = os.path.join(home.env["XDG_CACHE_HOME"], "com.orvane.GamesLauncher", "tray-icon")
    process = start(launcher, home, server.url("tray.html"))
    try:
        wait_for("the icon line", lambda: "Tray: icon shown" in stderr_of(process))
        wait_for("the Running line", lambda: "Running" in home.log())
        if stderr_of(process).count("Tray:") != 1:
            fail("stderr holds %r" % stderr_of(process))
        if "Tray:" in home.log():
            fail("a tray line went to launcher.log")
        if os.listdir(icon_folder) != ["icon.png"]:
            fail("the icon folder holds %r" % os.listdir(icon_folder))
        menu = TrayMenu()
        if TITLE not in menu.item_property("Title"):
            fail("the icon's title is %r" % menu.item_property("Title"))

        wait_for("the page's games", lambda: server.value("games-3"))
        # dbusmenu labels mark mnemonics with "_", so a shown "_" travels doubled.
        three = FIXED_TOP + ["Brackenmoor", "Fish & Chips", "Tea__Time", "-", "Quit"]
        wait_for("three games in the menu", lambda: menu.labels() == three)
        menu.click("Fish & Chips")
        if wait_for("the game's launch", lambda: server.value("launched"))["value"] != "fish":
            fail("the page was asked for %r" % server.value("launched"))

        server.cues.add("one")
        wait_for("one game in the menu", lambda: menu.labels() == FIXED_TOP + ["Fish & Chips", "-", "Quit"])
        server.cues.add("none")
        wait_for("no games in the menu", lambda: menu.labels() == FIXED_TOP + ["Quit"])

        # The check item follows the stored setting, which starts off; while the setting
        # cannot be saved, the item goes back to it after the click.
        smooth = lambda: [toggle for _, label, toggle in menu.layout() if label == "Smooth Motion"]
        if smooth() != [0]:
            fail("Smooth Motion shows %r" % smooth())
        menu.click("Smooth Motion")
        wait_for("the failed save", lambda: "Couldn't save Smooth Motion: " in stderr_of(process))
        time.sleep(0.5)
        if smooth() != [0]:
            fail("after a failed save Smooth Motion shows %r" % smooth())
        if stderr_of(process).count("Couldn't save Smooth Motion: ") != 1:
            fail("setting the check mark back chose the item again: %r" % stderr_of(process))
        os.remove(os.path.dirname(prefs))
        menu.click("Smooth Motion")
        wait_for("Smooth Motion stored", lambda: "frame_interpolation = true" in (read_text(prefs) or ""))
        wait_for("the check mark", lambda: smooth() == [1])
        time.sleep(0.5)
        if "frame_interpolation = true" not in read_text(prefs):
            fail("setting the check mark chose the item again: %r" % read_text(prefs))

        menu.click("Clear Cache")
        wait_for("the player cache to be cleared", lambda: not os.path.exists(os.path.join(http_cache, "entry")))

        # With a tray icon, closing the window hides it; Show Launcher brings it back.
        wait_for("the window", lambda: launcher_windows(visible_only=True))
        close_window()
        wait_for("the window to hide", lambda: not launcher_windows(visible_only=True))
        time.sleep(0.5)
        if process.poll() is not None:
            fail("closing the window ended the launcher with %r" % process.returncode)
        menu.click("Show Launcher")
        wait_for("the window to come back", lambda: launcher_windows(visible_only=True))

        # A page with 600 games: the menu shows the first 500, and they work.
        server.cues.add("many")
        many = FIXED_TOP + ["Game %d" % i for i in range(500)] + ["-", "Quit"]
        wait_for("500 games in the menu", lambda: menu.labels() == many, 30)
        menu.click("Game 499")
        if wait_for("the last game's launch", lambda: server.value("launched-many"))["value"] != "g499":
            fail("the page was asked for %r" % server.value("launched-many"))

        menu.click("Quit")
        try:
            code = process.wait(30)
        except subprocess.TimeoutExpired:
            fail("Quit did not end the launcher")
        if code != 0:
            fail("Quit ended the launcher with %d" % code)
        if os.listdir(icon_folder):
            fail("the icon file was left behind: %r" % os.listdir(icon_folder))
    finally:
        stop(process)
        stop(watcher)
        home.cleanup()


def scenario_tray_failed(launcher):
    """A host but no icon (its folder cannot be made): the failure line, and closing ends with 0."""
    server, home = FixtureServer(), Home()
    watcher = start_watcher()
    with open(os.path.join(home.env["XDG_CACHE_HOME"], "com.orvane.GamesLauncher"), "w") as f:
        f.write("a file where the launcher's cache folder belongs")
    process = start(launcher, home, server.url("portal.html"))
    try:
        wait_for("the window", lambda: launcher_windows(visible_only=True))
        wait_for("the Running line", lambda: "Running" in home.log())
        lines = [line for line in stderr_of(process).splitlines() if line.startswith("Tray:")]
        if len(lines) != 1 or not re.fullmatch(r"Tray: couldn't make the icon \(.*tray-icon.*\); running without it",
                                               lines[0]):
            fail("stderr holds %r" % lines)
        close_window()
        try:
            code = process.wait(30)
        except subprocess.TimeoutExpired:
            fail("the launcher did not end after its window was closed")
        if code != 0:
            fail("the launcher ended with %d" % code)
    finally:
        stop(process)
        stop(watcher)
        home.cleanup()


def scenario_message(launcher):
    """A failed Play shows a warning dialog titled like the window; OK closes it."""
    server, home = FixtureServer(), Home()
    process = start(launcher, home, server.url("play.html"))
    try:
        wait_for("the Play", lambda: server.value("played"))
        # The dialog carries the main window's title, so two windows have it.
        wait_for("the dialog", lambda: len(launcher_windows(visible_only=True)) == 2)
        keep_screenshot("message.png")
        dialog = [w for w in launcher_windows(visible_only=True) if "Geometry: 1000x700" not in
                  " ".join(xdotool("getwindowgeometry", w))]
        if len(dialog) != 1:
            fail("no dialog window apart from the main window")
        xdotool("windowactivate", "--sync", dialog[0])
        xdotool("key", "Return")
        wait_for("the dialog to close", lambda: len(launcher_windows(visible_only=True)) == 1)
        if process.poll() is not None:
            fail("the launcher ended")
    finally:
        stop(process)
        home.cleanup()


def scenario_unanswered(launcher):
    """A portal that never answers leaves the launcher responsive: shown again, closed."""
    import socket
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    held = []
    threading.Thread(target=lambda: [held.append(listener.accept()) for _ in range(8)], daemon=True).start()
    home = Home()
    address = "http://127.0.0.1:%d/" % listener.getsockname()[1]
    process = start(launcher, home, address)
    try:
        window = wait_for("the window", lambda: launcher_windows(visible_only=True))[0]
        wait_for("the page request", lambda: held)
        xdotool("windowminimize", "--sync", window)
        wait_for("the window to be minimised", lambda: not launcher_windows(visible_only=True))
        second = start(launcher, home, address)
        if second.wait(30) != 0:
            fail("the second launcher failed")
        wait_for("the window to come back", lambda: launcher_windows(visible_only=True))
        close_window()
        if process.wait(30) != 0:
            fail("the launcher ended with %d" % process.returncode)
    except subprocess.TimeoutExpired:
        fail("the launcher did not answer")
    finally:
        stop(process)
        listener.close()
        home.cleanup()


def scenario_race(launcher):
    """Two launchers started at the same instant, over a stale socket: one window."""
    server, home = FixtureServer(), Home()
    folder = os.path.join(home.env["XDG_RUNTIME_DIR"], "com.orvane.GamesLauncher")
    os.makedirs(folder)
    with open(os.path.join(folder, "launcher.sock"), "w") as f:
        f.write("left over by a crashed launcher")
    processes = [start(launcher, home, server.url("portal.html")) for _ in range(2)]
    try:
        wait_for("one window", lambda: launcher_windows(visible_only=True))
        ended = wait_for("one launcher to end", lambda: [p for p in processes if p.poll() is not None])
        if len(ended) != 1 or ended[0].returncode != 0:
            fail("ended: %r" % [(p.returncode, stderr_of(p)) for p in ended])
        time.sleep(1.0)
        if len(launcher_windows()) != 1:
            fail("%d launcher windows" % len(launcher_windows()))
    finally:
        for process in processes:
            stop(process)
        home.cleanup()


def scenario_play(launcher):
    """A real Play starts the player beside the launcher; its note clears when the player says so.
    Meanwhile the page runs in WebKit's sandbox: a file in the home is out of the web
    process's view, and that process and its bwrap end with the launcher."""
    server, home = FixtureServer(), Home()
    planted = os.path.join(home.root, ".ssh", "id_test")
    os.makedirs(os.path.dirname(planted), mode=0o700)
    with open(planted, "w") as f:
        f.write("a key the page must not reach\n")
    # The player is looked for beside the launcher's own executable: a copy of the
    # launcher in a folder of its own, with the stand-in player under the player's name.
    folder = os.path.join(home.root, "bin")
    os.makedirs(folder)
    copy = os.path.join(folder, "orvane-games-launcher")
    shutil.copy2(launcher, copy)
    os.symlink(os.environ["E2E_STAND_IN"], os.path.join(folder, "nimbo_desktop"))
    record = os.path.join(home.root, "player.json")
    home.env.update(STAND_IN_RECORD=record, STAND_IN_DELETE_AFTER_MS="1500", STAND_IN_EXIT_AFTER_MS="never")
    process = start(copy, home, server.url("play-game.html"), "--", "--windowed")
    started = None
    try:
        shown = wait_for("the starting note", lambda: server.value("note-shown"))["value"]
        if "Brackenmoor" not in shown:
            fail("the note says %r" % shown)
        wait_for("the player to start", lambda: os.path.exists(record))
        with open(record) as f:
            started = json.load(f)
        movie = server.url("movies/brackenmoor.swf?level=2")
        expected = [os.path.join(folder, "nimbo_desktop"), movie, "--tcp-connections", "allow",
                    "--title=Brackenmoor", "-Plevel=2", "-Plives=3", "--windowed"]
        if started["argv"] != expected:
            fail("the player got %r, expected %r" % (started["argv"], expected))
        env = started["env"]
        starting = env.get("NIMBO_LAUNCHER_STARTING", "")
        if env.get("NIMBO_APP_ID") != "com.orvane.GamesLauncher" or env.get("NIMBO_LAUNCHER_GAME") != "brackenmoor" \
                or not env.get("NIMBO_LAUNCHER_PLAY_TIME", "").isdigit() \
                or os.path.dirname(starting) != os.path.join(home.env["XDG_CACHE_HOME"], "com.orvane.GamesLauncher",
                                                             "starting"):
            fail("the player's environment is %r" % env)
        if server.value("note-cleared"):
            fail("the note cleared before the player deleted its starting file")
        wait_for("the note to clear", lambda: server.value("note-cleared"))
        if os.path.exists(starting):
            fail("the note cleared while the starting file is still there")
        if process.poll() is not None:
            fail("the launcher ended")
        check_confined(process, planted)
    finally:
        stop(process)
        if started:
            try:
                os.kill(started["pid"], 15)
            except ProcessLookupError:
                pass
        home.cleanup()


def check_confined(process, planted):
    """The web process runs under bwrap in a mount namespace of its own, where `planted`
    (in the home) does not exist though the launcher sees it; once the launcher has ended,
    nothing of the sandbox is left."""
    web = wait_for("the web process", lambda: web_process(process.pid))
    chain = sandbox_of(process.pid, web)
    if [name for name, _ in chain] != ["bwrap", "bwrap"]:
        fail("between the launcher and its web process: %r" % chain)
    namespaces = [os.readlink("/proc/%d/ns/mnt" % pid) for pid in (process.pid, web)]
    if namespaces[0] == namespaces[1]:
        fail("the web process shares the launcher's mount namespace %s" % namespaces[0])
    if not os.path.exists("/proc/%d/root%s" % (process.pid, planted)):
        fail("the launcher itself does not see %s" % planted)
    if os.path.exists("/proc/%d/root%s" % (web, planted)) or \
            os.path.exists("/proc/%d/root%s" % (web, os.path.dirname(planted))):
        fail("the web process sees %s" % planted)
    sandbox = [web] + [pid for _, pid in chain] + [pid for pid, (_, name) in descendants(process.pid).items()
                                                   if name in ("bwrap", "xdg-dbus-proxy")]
    stop(process)
    # Whoever inherits them reaps them; ended is enough.
    wait_for("the web process and its bwrap to end", lambda: all(process_ended(pid) for pid in sandbox))


REFUSED_LINE = ("Web sandbox off: bwrap can't make a sandbox here (bwrap: setting up uid map: Permission denied), "
                "so pages run with all of this user's rights. Let bwrap create user namespaces")


def scenario_sandbox_refused(launcher):
    """Where bwrap can't make a sandbox, WebKit would end the launcher at its first web
    process: here a bwrap that refuses is bound over /usr/bin/bwrap, the path WebKit runs,
    in a mount namespace of the test's own. The launcher shows the portal without the
    sandbox and says why on standard error and in launcher.log; the doctor says why, and
    names WebKit's own variable when that turns the sandbox off."""
    server, home = FixtureServer(), Home()
    fake = os.path.join(home.root, "bwrap")
    with open(fake, "w") as f:
        f.write("#!/bin/sh\necho 'bwrap: setting up uid map: Permission denied' >&2\nexit 1\n")
    os.chmod(fake, 0o755)
    private = ["--mount"] if os.geteuid() == 0 else ["--map-root-user", "--mount"]
    refusing = ["unshare", *private, "--propagation", "private", "sh", "-c",
                'mount --bind "$0" /usr/bin/bwrap && exec "$@"', fake]
    process = start(launcher, home, server.url("portal.html"), wrapper=refusing)
    try:
        wait_for("the page script", lambda: server.value("ipc-replaced"))
        web = wait_for("the web process", lambda: web_process(process.pid))
        if descendants(process.pid)[web][0] != process.pid or \
                os.readlink("/proc/%d/ns/mnt" % web) != os.readlink("/proc/%d/ns/mnt" % process.pid):
            fail("the web process is not the launcher's plain child: %r" % descendants(process.pid))
        said = [line for line in stderr_of(process).splitlines() if "sandbox" in line]
        if len(said) != 1 or not said[0].startswith(REFUSED_LINE):
            fail("standard error says %r" % stderr_of(process))
        logged = [line for line in home.log().splitlines() if "sandbox" in line]
        if len(logged) != 1 or not logged[0].endswith("] " + said[0]):
            fail("launcher.log says %r" % home.log())
    finally:
        stop(process)

    def sandbox_check(env, wrapper=()):
        result = subprocess.run([*wrapper, os.environ["E2E_TOOL"], "doctor", "--json", server.url("portal.html")],
                                env=env, capture_output=True, text=True, timeout=60)
        return [c for c in json.loads(result.stdout)["checks"] if c["name"] == "sandbox"][0]

    try:
        check = sandbox_check(home.env, refusing)
        if check["status"] != "warn" or "(bwrap: setting up uid map: Permission denied)" not in check["finding"] \
                or not check["hint"].startswith("Let bwrap create user namespaces"):
            fail("with a refusing bwrap the doctor says %r" % check)
        if sandbox_check(home.env)["status"] != "ok":
            fail("with the real bwrap the doctor says %r" % sandbox_check(home.env))
        check = sandbox_check(dict(home.env, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1"))
        if check["status"] != "warn" or "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set" not in check["finding"] \
                or check["hint"] != "Unset WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS to confine them again.":
            fail("with the variable set the doctor says %r" % check)
    finally:
        home.cleanup()


RENDERER_OFF = "WebKit: DMA-BUF renderer off (Wayland)"
PAGE_GREEN = "rgb(18,160,94)"


def compositor_windows():
    """The Wayland compositor's top-level windows as (title, app id), from its scene graph."""
    result = subprocess.run(["weston-debug", "scene-graph"], capture_output=True, text=True, timeout=10)
    return re.findall(r"top-level window '(.*)' of ([^,\s]+),", result.stdout)


def painted_share(colour, keep_as=None):
    """Takes a picture of the compositor's screen and gives the share of it in colour."""
    folder = tempfile.mkdtemp(prefix="orvane-shot-")
    try:
        subprocess.run(["weston-screenshooter"], cwd=folder, capture_output=True, timeout=10)
        shots = [name for name in os.listdir(folder) if name.endswith(".png")]
        if not shots:
            return 0.0
        shot = os.path.join(folder, shots[0])
        share = subprocess.run(["convert", shot, "-fuzz", "2%", "-fill", "black", "+opaque", colour, "-fill", "white",
                                "-opaque", colour, "-format", "%[fx:mean]", "info:"],
                               capture_output=True, text=True, timeout=30)
        artifacts = os.environ.get("E2E_ARTIFACTS")
        if keep_as and artifacts:
            os.makedirs(artifacts, exist_ok=True)
            shutil.copy(shot, os.path.join(artifacts, keep_as))
        return float(share.stdout.strip() or 0) if share.returncode == 0 else 0.0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def process_ended(pid):
    """Whether a process that is not our child has ended (a zombie has)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def scenario_wayland(launcher):
    """On a Wayland compositor with no X display: the renderer line, a painted portal that
    answers, a Play that reaches the player, and Quit from the tray ending both."""
    if os.environ.get("DISPLAY") or not os.environ.get("WAYLAND_DISPLAY"):
        fail("run this scenario through run-under-wayland")
    server, home = FixtureServer(), Home()
    home.env.pop("WEBKIT_DISABLE_DMABUF_RENDERER", None)
    folder = os.path.join(home.root, "bin")
    os.makedirs(folder)
    copy = os.path.join(folder, "orvane-games-launcher")
    shutil.copy2(launcher, copy)
    os.symlink(os.environ["E2E_STAND_IN"], os.path.join(folder, "nimbo_desktop"))
    record = os.path.join(home.root, "player.json")
    home.env.update(STAND_IN_RECORD=record, STAND_IN_DELETE_AFTER_MS="500", STAND_IN_EXIT_AFTER_MS="never")
    watcher = start_watcher()
    process = start(copy, home, server.url("wayland-portal.html"))
    started = None
    try:
        wait_for("the Running line", lambda: "Running" in home.log())
        lines = stderr_of(process).splitlines()
        if not lines or lines[0] != RENDERER_OFF or lines.count(RENDERER_OFF) != 1:
            fail("stderr begins %r" % lines[:3])
        if wait_for("the interop version", lambda: server.value("version"))["value"] != 220:
            fail("clientVersion() is %r" % server.value("version"))
        windows = wait_for("the window on the compositor", compositor_windows)
        if windows != [(TITLE, "com.orvane.GamesLauncher")]:
            fail("the compositor shows %r" % windows)
        # Where the web engine cannot draw, the window stays blank: the page's colour
        # must fill most of the launcher's 1000x700 of the 1280x800 screen.
        wait_for("the page painted", lambda: painted_share(PAGE_GREEN, "wayland.png") > 0.5, 30)

        menu = TrayMenu()
        wait_for("the page's game in the tray menu", lambda: "Brackenmoor" in menu.labels())
        wait_for("the player to start", lambda: os.path.exists(record))
        with open(record) as f:
            started = json.load(f)
        expected = [os.path.join(folder, "nimbo_desktop"), server.url("movies/brackenmoor.swf?level=2"),
                    "--tcp-connections", "allow", "--title=Brackenmoor", "-Plevel=2", "-Plives=3", "--no-gui"]
        if started["argv"] != expected or started["env"].get("NIMBO_LAUNCHER_GAME") != "brackenmoor":
            fail("the player got %r" % started)
        if "Brackenmoor" not in wait_for("the starting note", lambda: server.value("note-shown"))["value"]:
            fail("the note says %r" % server.value("note-shown"))
        wait_for("the note to clear", lambda: server.value("note-cleared"))

        menu.click("Quit")
        try:
            code = process.wait(30)
        except subprocess.TimeoutExpired:
            fail("Quit did not end the launcher")
        if code != 0:
            fail("Quit ended the launcher with %d" % code)
        wait_for("the player to end", lambda: process_ended(started["pid"]))
        if "Quit: closing 1 running game(s)" not in home.log():
            fail("launcher.log holds %r" % home.log())
    finally:
        stop(process)
        stop(watcher)
        if started and not process_ended(started["pid"]):
            os.kill(started["pid"], 15)
        home.cleanup()


def scenario_installed(prefix):
    """The installed launcher, started from its installed desktop entry as a desktop menu
    starts it, shows a fixture portal with its page script; closing ends it."""
    launcher = os.path.join(prefix, "bin", "orvane-games-launcher")
    entry = os.path.join(prefix, "share", "applications", "com.orvane.GamesLauncher.desktop")
    server, home = FixtureServer(), Home()
    home.env["PATH"] = os.path.join(prefix, "bin") + os.pathsep + home.env.get("PATH", "")
    home.env["XDG_DATA_DIRS"] = os.path.join(prefix, "share") + os.pathsep + "/usr/local/share:/usr/share"
    pid = None
    try:
        # The launcher inherits gio's output: a file, which nobody has to drain.
        with open(os.path.join(home.root, "stderr.txt"), "w+") as err:
            launched = subprocess.run(["gio", "launch", entry, server.url("portal.html")], env=home.env,
                                      stdout=subprocess.DEVNULL, stderr=err, timeout=30)
            if launched.returncode != 0:
                err.seek(0)
                fail("gio launch failed: %s" % err.read())
        window = wait_for("the launcher window", lambda: launcher_windows(visible_only=True))[0]
        pid = int(xdotool("getwindowpid", window)[0])
        if os.path.realpath("/proc/%d/exe" % pid) != os.path.realpath(launcher):
            fail("the window belongs to %s" % os.path.realpath("/proc/%d/exe" % pid))
        if wait_for("the page script", lambda: server.value("interop"))["value"] != "object":
            fail("window.interop is %r" % server.value("interop"))
        wait_for("the Running line", lambda: "Running" in home.log())
        close_window()
        wait_for("the launcher to end", lambda: process_ended(pid))

        tool = subprocess.run([os.path.join(prefix, "bin", "orvane-launcher-tool"), "url", "HTTPS://Example.COM/a/../b"],
                              capture_output=True, text=True, timeout=30)
        if tool.returncode != 0 or json.loads(tool.stdout).get("href") != "https://example.com/b":
            fail("the installed tool said %r %r" % (tool.stdout, tool.stderr))
    finally:
        if pid and not process_ended(pid):
            os.kill(pid, 15)


def scenario_demo(launcher):
    """`make run`'s way in: run-demo serves the demo portal and runs the demo launcher, whose
    stand-in player sits beside it in a folder of their own, and a Play from the tray's
    games menu opens the player's window. The launcher built for real use keeps no player
    of the demo beside it, not even the link an earlier run-demo left there."""
    # A build folder laid out as the build lays it out.
    home = Home()
    watcher = start_watcher()
    build = os.path.join(home.root, "build")
    shell = os.path.join(build, "desktop", "launcher", "shell")
    demo = os.path.join(build, "demo", "launcher")
    os.makedirs(shell)
    os.makedirs(demo)
    shutil.copy2(launcher, os.path.join(demo, "orvane-games-launcher-demo"))
    os.symlink(os.environ["E2E_DEMO_PLAYER"], os.path.join(demo, "nimbo_desktop"))
    shutil.copy2(launcher, os.path.join(shell, "orvane-games-launcher"))
    os.symlink(os.path.join(demo, "nimbo_desktop"), os.path.join(shell, "nimbo_desktop"))
    starting = os.path.join(home.env["XDG_CACHE_HOME"], "com.orvane.GamesLauncher", "starting")
    err = open(os.path.join(home.root, "run-demo.txt"), "w+")
    process = subprocess.Popen(["bash", os.path.join(HERE, "..", "..", "demo", "run-demo"), build], env=home.env,
                               stdout=err, stderr=subprocess.STDOUT, text=True)
    process.stderr_file = err
    try:
        menu = TrayMenu()
        wait_for("the portal's games in the menu", lambda: "Brackenmoor" in menu.labels(), 30)
        menu.click("Brackenmoor")
        wait_for("the player's window", lambda: xdotool("search", "--onlyvisible", "--name", "^Brackenmoor$"))
        wait_for("the starting file to go", lambda: os.path.isdir(starting) and not os.listdir(starting), 10)
        keep_screenshot("demo-player.png")
        if os.path.lexists(os.path.join(shell, "nimbo_desktop")):
            fail("a demo player is still beside the launcher built for real use")
        # Closing the player's window ends it normally: no dialog follows.
        subprocess.run(["wmctrl", "-c", "Brackenmoor"], capture_output=True)
        wait_for("the player to close", lambda: not xdotool("search", "--name", "^Brackenmoor$"), 10)
        time.sleep(1.0)
        if len(launcher_windows(visible_only=True)) != 1:
            fail("%d windows carry the launcher's title" % len(launcher_windows(visible_only=True)))
        menu.click("Quit")
        try:
            code = process.wait(20)
        except subprocess.TimeoutExpired:
            fail("Quit did not end the demo")
        if code != 0:
            fail("the demo ended with %d: %s" % (code, stderr_of(process)))
        if "Quit:" in home.log():
            fail("Quit found players still running: %r" % home.log())
    finally:
        stop(process)
        stop(watcher)
        home.cleanup()


def scenario_no_display(launcher):
    """Without a display the launcher ends at once with one clear line."""
    home = Home()
    env = dict(home.env)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    result = subprocess.run([launcher, "http://127.0.0.1:9/"], env=env, capture_output=True, text=True, timeout=30)
    home.cleanup()
    lines = [line for line in result.stderr.splitlines() if line.strip()]
    if result.returncode == 0 or len(lines) != 1 or "display" not in lines[0]:
        fail("exit %d, stderr %r" % (result.returncode, result.stderr))


def scenario_doctor(launcher):
    """The tool's doctor on a real display and session bus: the display, the tray with and
    without a watcher, and a running launcher's lock, which it finds without disturbing."""
    server, home = FixtureServer(), Home()
    # The tool looks for the launcher beside itself, and the player beside the launcher.
    folder = os.path.join(home.root, "bin")
    os.makedirs(folder)
    tool = os.path.join(folder, "orvane-launcher-tool")
    shutil.copy2(os.environ["E2E_TOOL"], tool)
    # The doctor runs in the tool's helper program, which sits beside it in a build.
    helper = os.path.join(os.path.dirname(os.environ["E2E_TOOL"]), "orvane-launcher-tool-net")
    shutil.copy2(helper, os.path.join(folder, "orvane-launcher-tool-net"))
    copy = os.path.join(folder, "orvane-games-launcher")
    shutil.copy2(launcher, copy)
    os.symlink(os.environ["E2E_STAND_IN"], os.path.join(folder, "nimbo_desktop"))

    def doctor(*args):
        result = subprocess.run([tool, "doctor", *args], env=home.env, capture_output=True, text=True, timeout=60)
        return result

    def checks(address):
        result = doctor(address, "--json")
        found = {check["name"]: check for check in json.loads(result.stdout)["checks"]}
        return result.returncode, found

    watcher = process = None
    try:
        code, found = checks(server.url("portal.html"))
        if code != 0 or any(c["status"] == "fail" for c in found.values()):
            fail("exit %d with %r" % (code, found))
        if not found["display"]["finding"].startswith("X11; "):
            fail("the display check says %r" % found["display"])
        if found["tray"]["status"] != "warn" or "no StatusNotifier watcher" not in found["tray"]["finding"]:
            fail("without a watcher the tray check says %r" % found["tray"])
        if found["single instance"]["status"] != "ok":
            fail("with no launcher running: %r" % found["single instance"])

        watcher = start_watcher()
        code, found = checks(server.url("portal.html"))
        if found["tray"]["status"] != "ok" or found["tray"]["hint"] is not None:
            fail("with a watcher the tray check says %r" % found["tray"])

        # A running launcher: the doctor sees its lock, and leaves it holding it.
        process = start(copy, home, server.url("portal.html"))
        wait_for("the launcher's window", lambda: launcher_windows(visible_only=True), 30)
        for _ in range(2):
            code, found = checks(server.url("portal.html"))
            if found["single instance"]["status"] != "warn" or "Another launcher holds" not in \
                    found["single instance"]["finding"]:
                fail("with a launcher running: %r" % found["single instance"])
        if process.poll() is not None:
            fail("the launcher ended while the doctor looked")

        code, found = checks(server.url("missing.html"))
        if code != 1 or found["portal"]["finding"] != "127.0.0.1 answered 404 Not Found. (directly, no proxy)":
            fail("a missing page gives exit %d and %r" % (code, found["portal"]))

        # For people: aligned lines, no colour into a pipe, the same exit codes.
        text = doctor(server.url("portal.html"))
        if text.returncode != 0 or "\033" in text.stdout or not re.search(r"^portal +ok +", text.stdout, re.M):
            fail("the human form: exit %d, %r" % (text.returncode, text.stdout))
        usage = doctor("one", "two")
        if usage.returncode != 2 or "one PAGE_ADDRESS" not in usage.stderr:
            fail("two addresses: exit %d, %r" % (usage.returncode, usage.stderr))
    finally:
        if process:
            stop(process)
        if watcher:
            stop(watcher)
        home.cleanup()


APP_ID = "com.orvane.GamesLauncher"
ICON = os.path.join(HERE, "..", "..", "desktop", "launcher", "resources", "launcher-icon.png")
SYSTEM_ENTRY = os.path.join(HERE, "..", "..", "desktop", "launcher", "data", "com.orvane.GamesLauncher.desktop")
CHECK_DESKTOP_ENTRY = os.path.join(HERE, "..", "packaging", "check_desktop_entry.py")
APPIMAGE_NAME = "Orvane_Games_Launcher-x86_64.AppImage"
# Stands in for update-desktop-database and gtk-update-icon-cache: records its name, its
# arguments and where each of its open descriptors points.
REFRESH_STUB = """#!%s
import json, os, sys
fds = {}
for name in os.listdir("/proc/self/fd"):
    try:
        fds[name] = os.readlink("/proc/self/fd/" + name)
    except OSError:
        pass  # the descriptor that listed the folder, closed again
with open(%r, "a") as f:
    f.write(json.dumps({"tool": os.path.basename(sys.argv[0]), "args": sys.argv[1:], "fds": fds}) + "\\n")
"""


class AppImage:
    """A home in which the launcher runs as if from an AppImage: APPIMAGE, a mounted APPDIR
    holding the icon, and recording stand-ins for the refresh tools first on PATH."""

    def __init__(self, folder, icon=True, tools=True):
        self.home = Home()
        self.data = self.home.env["XDG_DATA_HOME"]
        self.entry = os.path.join(self.data, "applications", APP_ID + ".desktop")
        self.icon = os.path.join(self.data, "icons", "hicolor", "256x256", "apps", APP_ID + ".png")
        appdir = os.path.join(self.home.root, ".mount_OrvaneX1")
        self.icon_source = os.path.join(appdir, "usr", "share", "icons", "hicolor", "256x256", "apps",
                                        APP_ID + ".png")
        os.makedirs(os.path.dirname(self.icon_source))
        if icon:
            shutil.copyfile(ICON, self.icon_source)
        self.home.env["APPDIR"] = appdir
        self.place(folder)
        self.calls_file = os.path.join(self.home.root, "refresh-calls.jsonl")
        tools_folder = os.path.join(self.home.root, "tools")
        os.makedirs(tools_folder)
        for tool in ("update-desktop-database", "gtk-update-icon-cache") if tools else ():
            path = os.path.join(tools_folder, tool)
            with open(path, "w") as f:
                f.write(REFRESH_STUB % (sys.executable, self.calls_file))
            os.chmod(path, 0o755)
        # Without the tools, PATH names only an empty folder, so the real ones are not found.
        self.home.env["PATH"] = tools_folder + (":" + os.environ["PATH"] if tools else "")

    def place(self, folder):
        """Puts the AppImage file in a folder of this name below the home, as a user moves it."""
        self.appimage = os.path.join(self.home.root, folder, APPIMAGE_NAME)
        os.makedirs(os.path.dirname(self.appimage), exist_ok=True)
        with open(self.appimage, "wb") as f:
            f.write(b"AppImage stand-in")
        self.home.env["APPIMAGE"] = self.appimage

    def calls(self):
        try:
            with open(self.calls_file) as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def expected_entry(self, escaped_folder):
        exec_value = '"%s/%s/%s"' % (self.home.root, escaped_folder, APPIMAGE_NAME)
        return ("[Desktop Entry]\nType=Application\nName=Orvane Games Launcher \u00b7 Nimbo\n"
                "Comment=Play Orvane Entertainment's Flash games with Nimbo\nExec=%s %%U\nIcon=%s\n"
                "Categories=Game;\nTerminal=false\nStartupWMClass=%s\nX-OrvaneGamesLauncher-AppImage=true\n"
                % (exec_value, APP_ID, APP_ID)).encode()

    def identity(self, path):
        """Which file is at the path now: a rewrite puts a new one there."""
        try:
            info = os.stat(path)
            return info.st_ino, info.st_mtime_ns
        except FileNotFoundError:
            return None

    def run(self, launcher, sandboxed_image=False):
        """Runs the launcher until its desktop integration has ended; gives the integration's
        lines on standard error. With `sandboxed_image`, also checks that the web process
        sees the image (APPDIR) read-only, and the rest of the home not at all."""
        # A descriptor left open by whatever started the launcher, which the refresh tools
        # must not inherit.
        with open(os.path.join(self.home.root, "inherited"), "w") as inherited:
            process = start(launcher, self.home, "http://127.0.0.1:9/", pass_fds=(inherited.fileno(),))
        try:
            # The integration thread starts before the window is made, so once the window
            # is up, a missing thread has ended.
            wait_for("the window", lambda: launcher_windows(visible_only=True), 30)
            wait_for("the desktop integration to end", lambda: not thread_named(process.pid, "desktop-integra"), 30)
            if sandboxed_image:
                self.check_image_in_sandbox(process)
            lines = stderr_of(process).splitlines()
            if process.poll() is not None:
                fail("the launcher ended: %r" % lines)
        finally:
            stop(process)
        return [line for line in lines if "esktop integration" in line or "update-" in line]

    def check_image_in_sandbox(self, process):
        web = wait_for("the web process", lambda: web_process(process.pid))
        appdir = self.home.env["APPDIR"]
        if not os.path.exists("/proc/%d/root%s" % (web, self.icon_source)):
            fail("the web process does not see the image's %s" % self.icon_source)
        with open("/proc/%d/mountinfo" % web) as f:
            mounts = [line.split() for line in f]
        options = [fields[5].split(",") for fields in mounts if fields[4] == appdir]
        if not options or "ro" not in options[-1]:
            fail("the image is not read-only in the web process: %r" % options)
        if os.path.exists("/proc/%d/root%s" % (web, self.appimage)):
            fail("the web process sees the home's %s" % self.appimage)

    def leftovers(self):
        return [os.path.join(folder, name) for folder, _, names in os.walk(self.data) for name in names
                if name.startswith(".") and name.endswith(".tmp")]


def thread_named(pid, name):
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except FileNotFoundError:
        return False
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                if f.read().strip() == name:
                    return True
        except OSError:
            pass
    return False


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def scenario_appimage(launcher):
    """As an AppImage in a folder with a hostile name: the entry and icon once, the caches
    refreshed only when something changed, and the entry rewritten when the AppImage moves.
    The web process's sandbox shows it the image, read-only."""
    folder = 'My $HOME `id` "best" back\\slash 100% games'
    escaped = 'My \\\\$HOME \\\\`id\\\\` \\\\"best\\\\" back\\\\\\\\slash 100%% games'
    image = AppImage(folder)
    data = image.data
    expected_calls = [("update-desktop-database", [os.path.join(data, "applications")]),
                      ("gtk-update-icon-cache", ["-f", "-q", "-i", os.path.join(data, "icons", "hicolor")])]
    null_streams = {"0": "/dev/null", "1": "/dev/null", "2": "/dev/null"}
    try:
        lines = image.run(launcher, sandboxed_image=True)
        if lines:
            fail("the first run printed %r" % lines)
        if read_bytes(image.entry) != image.expected_entry(escaped):
            fail("the entry is %r" % read_bytes(image.entry))
        if read_bytes(image.icon) != read_bytes(ICON):
            fail("the icon was not copied")
        calls = image.calls()
        if [(c["tool"], c["args"]) for c in calls] != expected_calls:
            fail("the refresh tools were called as %r" % calls)
        for call in calls:
            if call["fds"] != null_streams:
                fail("%s had these descriptors: %r" % (call["tool"], call["fds"]))
        # Valid, and shown as the system installation's entry shows the launcher.
        check = subprocess.run(["python3", CHECK_DESKTOP_ENTRY, image.entry, "--like", SYSTEM_ENTRY],
                               capture_output=True, text=True)
        if check.returncode != 0:
            fail("the entry does not pass its check: %s %s" % (check.stdout, check.stderr))

        entry_file, icon_file = image.identity(image.entry), image.identity(image.icon)
        lines = image.run(launcher)
        if lines or len(image.calls()) != 2:
            fail("the second run printed %r and called %r" % (lines, image.calls()[2:]))
        if image.identity(image.entry) != entry_file or image.identity(image.icon) != icon_file:
            fail("the second run rewrote a file")

        image.place("moved here")
        lines = image.run(launcher)
        if lines:
            fail("the run after the move printed %r" % lines)
        if read_bytes(image.entry) != image.expected_entry("moved here"):
            fail("after the move the entry is %r" % read_bytes(image.entry))
        if image.identity(image.entry) == entry_file or image.identity(image.icon) != icon_file:
            fail("after the move: entry rewritten %r, icon kept %r" % (
                image.identity(image.entry) != entry_file, image.identity(image.icon) == icon_file))
        if [(c["tool"], c["args"]) for c in image.calls()] != expected_calls * 2:
            fail("after the move the refresh tools were called as %r" % image.calls()[2:])
        if image.leftovers():
            fail("temporary files were left: %r" % image.leftovers())
    finally:
        image.home.cleanup()


def scenario_appimage_edges(launcher):
    """Someone else's entry, an unusable path, a missing icon, and a desktop without the tools."""
    # An entry with our file name but no marker, as a package or the user would write it.
    image = AppImage("Apps")
    foreign = b"[Desktop Entry]\r\nType=Application\r\nName=Packaged\r\nExec=/usr/bin/true\r\n"
    os.makedirs(os.path.dirname(image.entry), exist_ok=True)
    with open(image.entry, "wb") as f:
        f.write(foreign)
    try:
        lines = image.run(launcher)
        if lines or read_bytes(image.entry) != foreign or os.path.exists(image.icon) or image.calls():
            fail("a foreign entry: printed %r, entry %r, icon %r, calls %r" % (
                lines, read_bytes(image.entry), os.path.exists(image.icon), image.calls()))
    finally:
        image.home.cleanup()

    image = AppImage("Apps\twith a tab")
    try:
        lines = image.run(launcher)
        if lines != ["Desktop integration failed: the AppImage's path can't be used"]:
            fail("a tab in the path printed %r" % lines)
        if os.path.exists(image.entry) or os.path.exists(image.icon) or image.calls():
            fail("a tab in the path still wrote or refreshed")
    finally:
        image.home.cleanup()

    image = AppImage("Apps", icon=False)
    try:
        lines = image.run(launcher)
        if lines != ["Desktop integration failed: can't read %s: No such file or directory" % image.icon_source]:
            fail("a missing icon printed %r" % lines)
        if os.path.exists(image.entry) or image.calls():
            fail("a missing icon still wrote the entry or refreshed")
    finally:
        image.home.cleanup()

    image = AppImage("Apps", tools=False)
    try:
        lines = image.run(launcher)
        if lines:
            fail("without the tools the launcher printed %r" % lines)
        if read_bytes(image.entry) != image.expected_entry("Apps") or read_bytes(image.icon) != read_bytes(ICON):
            fail("without the tools the files were not written")
        if image.leftovers():
            fail("temporary files were left: %r" % image.leftovers())
    finally:
        image.home.cleanup()


LAUNCHER_AGENT = "Mozilla/5.0 (compatible; Orvane Games Launcher/3.5.0)"
SIGN_IN_TITLE = "Sign in to 127.0.0.1"


class GatedSite:
    """A game site behind a loopback access gateway. The game and the portal are on
    127.0.0.1; the gateway's login page is the same server reached as localhost, at the
    login path the launcher recognises. "/cdn-cgi/access/authorized" on the game's host
    sets the access cookie and sends the browser back to the game. With `keeps_asking`,
    the site sends even visitors with the cookie to the login. While `login_breaks`, the
    login page's connection closes without an answer."""

    def __init__(self, keeps_asking=False):
        import secrets
        self.token = secrets.token_urlsafe(24)
        self.keeps_asking = keeps_asking
        self.login_breaks = False
        self.seen, self.cues, self.requests = [], set(), []
        site = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=FIXTURES, **kwargs)

            def answer(self, status, body=b"", headers=()):
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)

            def route(self):
                path = self.path.split("?")[0]
                site.requests.append((self.command, path, self.headers.get("Cookie") or "",
                                      self.headers.get("User-Agent") or ""))
                if path == "/gated/moor.html":
                    if not site.keeps_asking and site.has_access(self.headers.get("Cookie")):
                        page = b'<html><head><title>Moor Page</title></head><body>' \
                               b'<embed src="/movies/moor.swf?level=1"></body></html>'
                        return self.answer(200, page, [("Content-Type", "text/html")])
                    login = "http://localhost:%d/cdn-cgi/access/login/127.0.0.1?redirect_url=%%2Fgated%%2Fmoor.html" \
                        % site.port
                    return self.answer(302, headers=[("Location", login)])
                if path.startswith("/cdn-cgi/access/login/"):
                    if site.login_breaks:
                        self.close_connection = True
                        return None
                    with open(os.path.join(FIXTURES, "gateway-login.html"), "rb") as f:
                        return self.answer(200, f.read(), [("Content-Type", "text/html")])
                if path == "/cdn-cgi/access/authorized":
                    return self.answer(302, headers=[
                        ("Set-Cookie", "CF_Authorization=%s; Path=/; HttpOnly; SameSite=Lax" % site.token),
                        ("Location", "http://127.0.0.1:%d/gated/moor.html" % site.port)])
                if path.startswith("/cue/"):
                    return self.answer(200, b"go" if path[len("/cue/"):] in site.cues else b"wait")
                if path == "/popup-target":
                    return self.answer(200, b"a pop-up", [("Content-Type", "text/plain")])
                return super().do_GET() if self.command == "GET" else super().do_HEAD()

            def do_GET(self):
                self.route()

            def do_HEAD(self):
                self.route()

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                try:
                    site.seen.append(json.loads(body))
                except ValueError:
                    pass
                self.answer(204)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.port = self.httpd.server_address[1]

    def has_access(self, cookie_header):
        return cookie_header is not None and "CF_Authorization=" + self.token in \
            [part.strip() for part in cookie_header.split(";")]

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def value(self, what):
        return next((item for item in self.seen if item.get("what") == what), None)

    def launcher_requests(self):
        """The launcher's own requests for the game, with their cookie told apart without
        showing it."""
        def cookie(header):
            return "cookie" if self.has_access(header) else ("other" if header else "none")
        return [(method, cookie(header)) for method, path, header, agent in self.requests
                if path == "/gated/moor.html" and agent == LAUNCHER_AGENT]

    def hide(self, text):
        return str(text).replace(self.token, "<cookie>")


def beside_stand_in(launcher, home):
    """A copy of the launcher in a folder of its own with the recording stand-in player
    beside it, as the player is looked for there."""
    folder = os.path.join(home.root, "bin")
    os.makedirs(folder)
    copy = os.path.join(folder, "orvane-games-launcher")
    shutil.copy2(launcher, copy)
    os.symlink(os.environ["E2E_STAND_IN"], os.path.join(folder, "nimbo_desktop"))
    record = os.path.join(home.root, "player.json")
    home.env.update(STAND_IN_RECORD=record, STAND_IN_DELETE_AFTER_MS="500", STAND_IN_EXIT_AFTER_MS="never")
    return copy, record


def sign_in_windows():
    return xdotool("search", "--onlyvisible", "--name", "^%s$" % SIGN_IN_TITLE)


def count(what, search):
    """How many windows a search finds. A window that goes away during the search makes
    xdotool fail and find nothing, so an empty answer is asked again."""
    return len(wait_for(what, search))


def none_left(search):
    """True when a few searches in a row find nothing, as one failed search finds nothing too."""
    for _ in range(3):
        if search():
            return False
        time.sleep(0.05)
    return True


def open_sign_in(site, launcher, home):
    """Starts the launcher on the gated portal and waits for the sign-in window on the
    gateway's login page."""
    process = start(launcher, home, site.url("gated-portal.html"))
    window = wait_for("the sign-in window", sign_in_windows)[0]
    page = wait_for("the login page", lambda: site.value("login-page"))["value"]
    if page != {"ipc": "undefined", "interop": "undefined", "handler": "undefined"}:
        fail("the login page got the launcher's page script or channel: %r" % page)
    return process, window


def check_no_cookie_leak(site, home, process):
    for where, text in (("stderr", stderr_of(process)), ("launcher.log", home.log())):
        if site.token in text:
            fail("the access cookie appears in " + where)


def stop_player(record):
    try:
        with open(record) as f:
            os.kill(json.load(f)["pid"], 15)
    except (FileNotFoundError, ValueError, ProcessLookupError):
        pass


def scenario_sign_in(launcher):
    """A game behind the gateway: the sign-in window, the login, and the replayed Play that
    carries the access cookie to the game site and to the player."""
    site, home = GatedSite(), Home()
    copy, record = beside_stand_in(launcher, home)
    process = None
    try:
        process, window = open_sign_in(site, copy, home)
        geometry = xdotool("getwindowgeometry", window)
        if not any("Geometry: 520x720" in line for line in geometry):
            fail("the sign-in window's geometry is %r" % geometry)
        # The icon's width and height, the first two numbers of the property.
        icon = subprocess.run(["xprop", "-id", window, "-f", "_NET_WM_ICON", "32c", "=$0,$1\n", "_NET_WM_ICON"],
                              capture_output=True, text=True).stdout.strip()
        if icon != "_NET_WM_ICON(CARDINAL)=256,256":
            fail("the sign-in window's icon is %r" % icon[:80])
        keep_screenshot("sign-in.png", painted=window)
        # The access check and the page read run side by side, in either order.
        before = sorted(site.launcher_requests())
        if before != [("GET", "none"), ("HEAD", "none")]:
            fail("the launcher's requests before the sign-in: %r" % before)

        site.cues.add("sign-in")
        wait_for("the sign-in window to close", lambda: none_left(sign_in_windows))
        if not any(method == "GET" and path == "/cdn-cgi/access/authorized" for method, path, _, _ in site.requests):
            fail("the sign-in closed before the gateway's own step")
        wait_for("the player to start", lambda: os.path.exists(record))
        with open(record) as f:
            started = json.load(f)
        expected = [os.path.join(os.path.dirname(copy), "nimbo_desktop"), site.url("movies/moor.swf?level=1"),
                    "--tcp-connections", "allow", "--title=Moor",
                    "--cookie=CF_Authorization=%s; Path=/" % site.token, "-Plevel=1", "--no-gui"]
        if started["argv"] != expected:
            fail("the player got %s" % site.hide(started["argv"]))
        replayed = site.launcher_requests()[2:]
        if sorted(replayed) != [("GET", "cookie"), ("HEAD", "cookie")]:
            fail("the launcher's requests for the game: %r" % site.launcher_requests())
        if count("the launcher's window", lambda: launcher_windows(visible_only=True)) != 1:
            fail("a dialog appeared")

        # A later Play finds the cookie in the page view, which shares the sign-in's store.
        os.rename(record, record + ".first")
        site.cues.add("again")
        wait_for("the second player to start", lambda: os.path.exists(record))
        with open(record) as f:
            again = json.load(f)
        if again["argv"] != expected:
            fail("the second player got %s" % site.hide(again["argv"]))
        if sorted(site.launcher_requests()[4:]) != [("GET", "cookie"), ("HEAD", "cookie")] or sign_in_windows():
            fail("the second Play asked for a sign-in: %r" % site.launcher_requests())
        check_no_cookie_leak(site, home, process)
    finally:
        if process:
            stop(process)
        stop_player(record + ".first")
        stop_player(record)
        home.cleanup()


def scenario_sign_in_closed(launcher):
    """Closing the sign-in window drops the waiting game: no player, no dialog."""
    site, home = GatedSite(), Home()
    copy, record = beside_stand_in(launcher, home)
    process = None
    try:
        process, _ = open_sign_in(site, copy, home)
        # Closed as a user would, through the window manager, asking again until it is gone.
        def close_request_taken():
            subprocess.run(["wmctrl", "-c", SIGN_IN_TITLE], capture_output=True)
            return none_left(sign_in_windows)
        if not wait_for_quietly(close_request_taken, 30):
            fail("the sign-in window stayed; the window manager lists %r" %
                 subprocess.run(["wmctrl", "-l"], capture_output=True, text=True).stdout)
        # Were the game still waiting, letting the visitor in now would play it.
        site.cues.add("sign-in")
        time.sleep(1.5)
        if os.path.exists(record):
            fail("a player started")
        if count("the launcher's window", lambda: launcher_windows(visible_only=True)) != 1 or \
                process.poll() is not None:
            fail("the launcher showed a dialog or ended")
        if sorted(site.launcher_requests()) != [("GET", "none"), ("HEAD", "none")]:
            fail("the launcher's requests for the game: %r" % site.launcher_requests())
    finally:
        if process:
            stop(process)
        stop_player(record)
        home.cleanup()


def scenario_sign_in_refused(launcher):
    """A gateway that still asks for a login after the sign-in: the dialog, and no player."""
    site, home = GatedSite(keeps_asking=True), Home()
    copy, record = beside_stand_in(launcher, home)
    process = None
    try:
        process, _ = open_sign_in(site, copy, home)
        site.cues.add("sign-in")
        wait_for("the sign-in window to close", lambda: none_left(sign_in_windows))
        wait_for("the dialog", lambda: len(launcher_windows(visible_only=True)) == 2)
        keep_screenshot("sign-in-refused.png")
        if os.path.exists(record):
            fail("a player started")
        if ("HEAD", "cookie") not in site.launcher_requests():
            fail("the replayed access check carried no cookie: %r" % site.launcher_requests())
        if sign_in_windows():
            fail("a second sign-in window opened")
        check_no_cookie_leak(site, home, process)
    finally:
        if process:
            stop(process)
        stop_player(record)
        home.cleanup()


def scenario_sign_in_popups(launcher):
    """The login page is a foreign page: its pop-ups, mail and script links open nothing."""
    site, home = GatedSite(), Home()
    process = None
    try:
        process, window = open_sign_in(site, launcher, home)
        for name, y in (("blank", 108), ("open", 188), ("mail", 268), ("script", 348)):
            xdotool("mousemove", "--window", window, "200", str(y), "click", "1")
            wait_for("the click on " + name, lambda: site.value("clicked-" + name))
        time.sleep(1.0)
        if home.opened_urls():
            fail("the desktop was asked to open %r" % home.opened_urls())
        if any(path == "/popup-target" for _, path, _, _ in site.requests):
            fail("a pop-up loaded")
        if count("the sign-in window", sign_in_windows) != 1 or count("the launcher's window", launcher_windows) != 1:
            fail("a window opened or closed")
    finally:
        if process:
            stop(process)
        home.cleanup()


SCENARIOS = {name[len("scenario_"):]: f for name, f in globals().items() if name.startswith("scenario_")}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[2] not in SCENARIOS:
        print(__doc__)
        sys.exit(2)
    SCENARIOS[sys.argv[2]](sys.argv[1])
    print("PASS: " + sys.argv[2])
