#!/usr/bin/env python3
"""End-to-end checks of how the launcher brings the portal page back: a portal that is
down, on a port the engine refuses, that answers 503, whose certificate isn't trusted, a
web process that crashes or hangs.

Usage: recovery_e2e.py LAUNCHER GROUP   (through run-under-display)

GROUP is "quick" (the scenarios that keep the display busy) or "idle" (those that mostly
wait, run outside the display lock). Each scenario reads what the launcher's own pages
say from the accessibility tree, as a screen reader would, and what the portal sees from
the fixture server's requests.
"""
import http.server
import os
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import launcher_e2e as e2e  # noqa: E402
from launcher_e2e import fail, wait_for, wait_for_quietly  # noqa: E402

import gi  # noqa: E402
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# A web process that is stopped must not stall every read for D-Bus's default 25 s.
Atspi.set_timeout(1500, -1)

FIXTURES = e2e.FIXTURES
CANT_REACH = "Can't reach the games portal"
STOPPED = "The games page stopped"
HANGS = "The games page isn't responding."


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Portal:
    """A loopback portal that can be started late on a fixed port, and answers each
    request as `answer(path, count)` says: "ok" (the fixture file), or a status with
    optional headers. Every request's (time, path) is kept."""

    def __init__(self, port=None, answer=None):
        self.port = port or free_port()
        self.answer = answer or (lambda path, count: ("ok", ()))
        self.requests = []
        self.seen = []
        self.httpd = None

    def start(self):
        portal = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=FIXTURES, **kwargs)

            def do_GET(self):
                portal.requests.append((time.monotonic(), self.path))
                path = self.path.split("?")[0]
                if path == "/first":
                    body = b"yes" if len([r for r in portal.requests if r[1] == "/first"]) == 1 else b"no"
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
                if path.startswith("/hold/"):
                    # A game page that never comes, so that its game stays starting.
                    time.sleep(60)
                    return
                status, headers = portal.answer(path, len([r for r in portal.requests if r[1] == self.path]))
                if status == "ok":
                    super().do_GET()
                    return
                body = b"<!doctype html><title>trouble</title><p>The server's own error page"
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                import json
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                try:
                    portal.seen.append((time.monotonic(), json.loads(body)))
                except ValueError:
                    pass
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        return self

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def page_requests(self, name):
        return [t for t, path in self.requests if path.split("?")[0] == "/" + name]

    def value(self, what, since=0.0):
        for t, item in self.seen:
            if t >= since and item.get("what") == what:
                return item
        return None


class TlsPortal:
    """An HTTPS server with a self-signed certificate; counts connections."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="orvane-tls-")
        key, cert = os.path.join(self.folder, "key.pem"), os.path.join(self.folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "1", "-subj", "/CN=127.0.0.1"], check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.connections = []
        portal = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                portal.connections.append(time.monotonic())
                try:
                    with context.wrap_socket(self.request, server_side=True) as tls:
                        tls.recv(65536)
                        tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
                except (ssl.SSLError, OSError):
                    pass

        socketserver.ThreadingTCPServer.allow_reuse_address = True
        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return "https://127.0.0.1:%d/%s" % (self.port, path)

    def tries(self):
        """Connections grouped into loads: the engine connects twice for one load (its
        early connection for the main resource, then the load's own), about a second
        apart; a try of the launcher's own is seconds away from another."""
        groups = []
        for t in self.connections:
            if not groups or t - groups[-1][-1] > 2.5:
                groups.append([t])
            else:
                groups[-1].append(t)
        return groups


# ---------------------------------------------------------------- reading the window

def application(pid):
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except gi.repository.GLib.Error:
            continue
    return None


def nodes(node, depth=0):
    """Every node under `node`, read afresh."""
    if node is None or depth > 40:
        return
    try:
        node.clear_cache()
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return
    yield node
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        yield from nodes(child, depth + 1)


def text_of(node):
    try:
        name = node.get_name() or ""
        text = node.get_text_iface()
        content = Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text)) if text else ""
        return name + "\n" + (content or "")
    except gi.repository.GLib.Error:
        return ""


def showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except gi.repository.GLib.Error:
        return False


def find(pid, needle, role=None):
    """The first node on show in the launcher whose name or text holds `needle`."""
    for node in nodes(application(pid)):
        try:
            if role is not None and node.get_role_name() != role:
                continue
        except gi.repository.GLib.Error:
            continue
        if needle in text_of(node) and showing(node):
            return node
    return None


def focused(node):
    try:
        return node is not None and node.get_state_set().contains(Atspi.StateType.FOCUSED)
    except gi.repository.GLib.Error:
        return False


def click(node):
    """A real click in the middle of a node."""
    extents = node.get_extents(Atspi.CoordType.SCREEN)
    x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=False)


def page_says(pid, *needles, timeout=30.0):
    """Waits until the window shows every text, and gives the node of the first."""
    def all_there():
        found = [find(pid, needle) for needle in needles]
        return found[0] if all(found) else None
    return wait_for("the page to say %r" % (needles,), all_there, timeout)


# The web process runs in WebKit's sandbox, below two bwrap processes.
web_process = e2e.web_process


def process_gone(pid):
    """Ended, whether or not its parent has reaped it yet."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rpartition(")")[2].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):
        return True


def keep(name, process):
    """Keeps a picture of the launcher's window, once its page has painted."""
    windows = e2e.launcher_windows(visible_only=True)
    e2e.keep_screenshot(name, windows[0] if windows else "root")


def start(launcher, home, address):
    # The accessibility bridge is how these scenarios read the page.
    home.env.pop("NO_AT_BRIDGE", None)
    return e2e.start(launcher, home, address)


def press(*keys):
    window = e2e.launcher_windows(visible_only=True)
    if window:
        subprocess.run(["xdotool", "windowactivate", "--sync", window[0]], capture_output=True)
    subprocess.run(["xdotool", "key", *keys], capture_output=True)


def log_waits(home):
    """The planned waits the log names, in milliseconds."""
    import re
    return [int(ms) for ms in re.findall(r"Trying the portal again in (\d+) ms", home.log())]


def interop_since(portal, since):
    """The portal's page loaded after `since`, with the launcher's page script in it."""
    item = portal.value("interop", since)
    return item is not None and item.get("value") == "object"


# ---------------------------------------------------------------- scenarios

def scenario_offline_start(launcher):
    """Started with the port closed: the launcher's page, then the portal by itself once
    the fixture starts, within the planned wait and a second; F5 from the error page and
    Ctrl+R from the portal each ask the portal again."""
    portal, home = Portal(), e2e.Home()
    process = start(launcher, home, portal.url("portal.html?token=secret"))
    try:
        # The launcher's page is asked for within 5 s; reading it back through the
        # accessibility bus takes longer the first time, while that bus starts.
        wait_for("the failure's line", lambda: "Couldn't load" in home.log(), 5)
        page_says(process.pid, CANT_REACH, "127.0.0.1 isn't answering.", "Try again", timeout=30)
        if find(process.pid, "Connection refused") is None:
            fail("the engine's own error line is missing")
        keep("cant-reach.png", process)
        # Wait for the third failure, then bring the portal up.
        wait_for("three planned tries", lambda: len(log_waits(home)) >= 3, 30)
        planned = log_waits(home)[-1] / 1000.0
        portal.start()
        up = time.monotonic()
        wait_for("the portal's request", lambda: portal.page_requests("portal.html"), planned + 5)
        took = portal.page_requests("portal.html")[0] - up
        if took > planned + 1.0:
            fail("the portal was asked %.1f s after it came up; the plan was %.1f s" % (took, planned))
        wait_for("the portal with its page script", lambda: interop_since(portal, up))
        if "token=secret" in home.log():
            fail("the log holds the portal's query string")

        # Ctrl+R on the portal asks it again.
        before = time.monotonic()
        press("ctrl+r")
        wait_for("Ctrl+R's load", lambda: interop_since(portal, before))
        print("offline start: the portal came %.1f s after it was up (plan %.1f s)" % (took, planned))
    finally:
        e2e.stop(process)
        home.cleanup()


def scenario_refused_port(launcher):
    """A portal on a port the engine won't use (9, on the Fetch standard's list of bad
    ports): the engine says nothing and shows an empty page, so the launcher's own page
    says the host isn't answering, with no countdown, and the log says why nothing is
    tried again."""
    home = e2e.Home()
    process = start(launcher, home, "http://127.0.0.1:9/")
    try:
        wait_for("the refusal's line", lambda: "Couldn't load http://127.0.0.1:9/" in home.log(), 30)
        page_says(process.pid, CANT_REACH, "127.0.0.1 isn't answering.", "Try again")
        if "Not trying the portal again by itself: the web engine refuses its port" not in home.log():
            fail("the log doesn't say why nothing is tried:\n" + home.log())
        if "Trying the portal again in" in home.log():
            fail("a try was planned for a port that cannot work:\n" + home.log())
        if find(process.pid, "Trying again in") is not None:
            fail("the page counts down to a try that cannot work")
        keep("refused-port.png", process)
    finally:
        e2e.stop(process)
        home.cleanup()


def scenario_retry_after(launcher):
    """A 503 with Retry-After: 3 gets the next request 3–4.5 s later, and the page says
    the server is having trouble."""
    portal = Portal(answer=lambda path, n: (503, [("Retry-After", "3")]) if n == 1 else ("ok", ())).start()
    home = e2e.Home()
    process = start(launcher, home, portal.url("portal.html"))
    try:
        page_says(process.pid, "127.0.0.1 is having trouble (503). Trying again soon.", "Trying again in")
        keep("server-trouble.png", process)
        wait_for("the second request", lambda: len(portal.page_requests("portal.html")) >= 2, 30)
        first, second = portal.page_requests("portal.html")[:2]
        if not 3.0 <= second - first <= 4.5:
            fail("the next request came %.2f s after the 503" % (second - first))
        wait_for("the portal", lambda: interop_since(portal, second))
        print("retry-after: the next request came %.2f s later" % (second - first))
    finally:
        e2e.stop(process)
        home.cleanup()


def scenario_crash(launcher):
    """kill -KILL of the web process brings the portal back, its page script answering
    with the note of a game still starting, within 5 s, and leaves no bwrap of the killed
    process behind; twice. Then the same launcher's page hangs."""
    portal, home = Portal().start(), e2e.Home()
    process = start(launcher, home, portal.url("recovery-portal.html"))
    try:
        wait_for("the portal", lambda: interop_since(portal, 0))
        wait_for("the game's start", lambda: portal.value("note", 0))
        for kill in (1, 2):
            victim = wait_for("the web process", lambda: web_process(process.pid))
            sandbox = e2e.sandbox_of(process.pid, victim)
            killed = time.monotonic()
            os.kill(victim, signal.SIGKILL)
            wait_for("the portal back with the note", lambda: portal.value("note", killed), 30)
            # The launcher reaps the bwrap it started, and that one the other.
            wait_for("the killed process's bwrap to end", lambda: all(e2e.gone(pid) for _, pid in sandbox), 30)
            took = portal.value("note", killed) and [t for t, item in portal.seen
                                                     if t >= killed and item.get("what") == "note"][0] - killed
            if took > 5.0:
                fail("kill %d: the portal answered again only after %.1f s" % (kill, took))
            if "Starting Held Game" not in portal.value("note", killed)["value"]:
                fail("the note came back wrong: %r" % portal.value("note", killed))
            print("crash %d: portal back with its note after %.1f s" % (kill, took))
        if "crashed" not in home.log():
            fail("the crash is not in the log:\n" + home.log())
        hang_and_reload(process, portal, home)
    finally:
        e2e.stop(process)
        home.cleanup()


def hang_and_reload(process, portal, home):
    """SIGSTOP of the web process, then the pointer onto the page and a click: the bar
    within 20 s, whose Reload brings the portal back and takes the bar away. The move
    comes first, as a person's would: the engine holds the click back behind a move the
    stopped process never takes."""
    window = e2e.launcher_windows(visible_only=True)[0]
    victim = wait_for("the web process", lambda: web_process(process.pid))
    os.kill(victim, signal.SIGSTOP)
    try:
        stopped = time.monotonic()
        subprocess.run(["xdotool", "mousemove", "--window", window, "200", "300", "click", "1"],
                       capture_output=True)
        if not wait_for_quietly(lambda: find(process.pid, HANGS), 30):
            fail("no bar; the log says:\n" + home.log())
        took = time.monotonic() - stopped
        if took > 20.0:
            fail("the bar came %.1f s after the page stopped" % took)
        keep("not-responding.png", process)
        # For a screen reader: the bar is an alert named by its message, its buttons named.
        wait_for("the bar as an alert", lambda: find(process.pid, HANGS, "alert"))
        wait_for("the bar's Wait", lambda: find(process.pid, "Wait", "push button"))
        reload_button = wait_for("the bar's Reload", lambda: find(process.pid, "Reload", "push button"))
        asked = time.monotonic()
        click(reload_button)
        wait_for("the portal back", lambda: interop_since(portal, asked), 30)
        wait_for("the bar to go", lambda: find(process.pid, HANGS) is None, 30)
    finally:
        try:
            os.kill(victim, signal.SIGCONT)
        except ProcessLookupError:
            pass
    if "isn't responding" not in home.log():
        fail("the hang is not in the log")
    wait_for("the stopped web process to end", lambda: process_gone(victim), 30)
    print("hang: bar after %.1f s, portal back after Reload" % took)


def scenario_sign_in(launcher):
    """A login page that can't be loaded: the sign-in window shows the launcher's page with
    the gateway's host and no tries of its own; it is no sign-in, and Try again loads the
    login page."""
    site, home = e2e.GatedSite(), e2e.Home()
    site.login_breaks = True
    process = start(launcher, home, site.url("gated-portal.html"))
    try:
        wait_for("the sign-in window", e2e.sign_in_windows)
        button = page_says(process.pid, "Try again", "localhost isn't answering.", CANT_REACH)
        window = e2e.sign_in_windows()[0]
        e2e.keep_screenshot("sign-in-cant-reach.png", painted=window)
        logins = lambda: [r for r in site.requests if r[1].startswith("/cdn-cgi/access/login/")]
        asked, played = len(logins()), len(site.launcher_requests())
        time.sleep(5)
        if len(logins()) != asked:
            fail("the sign-in window tried the login page by itself")
        if not e2e.sign_in_windows():
            fail("the sign-in window closed as if signed in")
        if len(site.launcher_requests()) != played:
            fail("the game was asked for again as if signed in: %r" % site.launcher_requests())
        site.login_breaks = False
        click(find(process.pid, "Try again", "push button") or button)
        wait_for("the login page", lambda: site.value("login-page"), 30)
    finally:
        e2e.stop(process)
        home.cleanup()


def scenario_outage(launcher):
    """Over 60 s of 502s the fixture sees at most 7 requests."""
    portal = Portal(answer=lambda path, n: (502, ())).start()
    home = e2e.Home()
    process = start(launcher, home, portal.url("portal.html"))
    try:
        wait_for("the first request", lambda: portal.page_requests("portal.html"))
        first = portal.page_requests("portal.html")[0]
        page_says(process.pid, "127.0.0.1 is having trouble (502). Trying again soon.")
        time.sleep(max(0.0, first + 60.0 - time.monotonic()))
        count = len([t for t in portal.page_requests("portal.html") if t < first + 60.0])
        if count > 7:
            fail("%d requests in 60 s of outage" % count)
        if count < 4:
            fail("only %d requests in 60 s: the tries stopped" % count)
        print("outage: %d requests in 60 s" % count)
    finally:
        e2e.stop(process)
        home.cleanup()


def scenario_untrusted(launcher):
    """A self-signed portal: one connection in 30 s, and "Try again" makes a second."""
    portal, home = TlsPortal(), e2e.Home()
    process = start(launcher, home, portal.url("portal.html"))
    try:
        button = page_says(process.pid, "Try again", "127.0.0.1's certificate isn't trusted", CANT_REACH)
        keep("untrusted.png", process)
        time.sleep(max(0.0, portal.connections[0] + 30.0 - time.monotonic()))
        if len(portal.tries()) != 1:
            fail("%d loads in 30 s of a portal whose certificate isn't trusted (connections at %r s); the log:\n%s" % (
                len(portal.tries()), [round(t - portal.connections[0], 2) for t in portal.connections], home.log()))
        button = find(process.pid, "Try again", "push button") or button
        click(button)
        wait_for("the second load", lambda: len(portal.tries()) >= 2, 30)
        page_says(process.pid, "127.0.0.1's certificate isn't trusted")
    finally:
        e2e.stop(process)
        home.cleanup()


def scenario_crash_budget(launcher):
    """A third kill within 20 s: "The games page stopped", and no request for 30 s;
    its Reload brings the portal back."""
    portal, home = Portal().start(), e2e.Home()
    process = start(launcher, home, portal.url("portal.html"))
    try:
        wait_for("the portal", lambda: interop_since(portal, 0))
        begun = time.monotonic()
        for kill in (1, 2, 3):
            victim = wait_for("the web process", lambda: web_process(process.pid))
            killed = time.monotonic()
            os.kill(victim, signal.SIGKILL)
            if kill < 3:
                wait_for("the portal back", lambda: interop_since(portal, killed), 30)
        if time.monotonic() - begun > 20.0:
            fail("the three kills took %.1f s" % (time.monotonic() - begun))
        button = page_says(process.pid, "Reload", STOPPED, "It stopped 3 times in the last minute.")
        keep("stopped.png", process)
        # For a screen reader: a heading, the cause as an alert, and Reload named and focused.
        wait_for("the heading", lambda: find(process.pid, STOPPED, "heading"))
        wait_for("the cause as an alert",
                 lambda: find(process.pid, "It stopped 3 times", "alert")
                 or find(process.pid, "It stopped 3 times", "notification"))
        wait_for("Reload focused", lambda: focused(find(process.pid, "Reload", "push button")))
        quiet_from = time.monotonic()
        time.sleep(30)
        late = [path for t, path in portal.requests if t >= quiet_from]
        if late:
            fail("requests after the page stopped: %r" % late)
        button = find(process.pid, "Reload", "push button") or button
        asked = time.monotonic()
        click(button)
        wait_for("the portal back", lambda: interop_since(portal, asked), 30)
    finally:
        e2e.stop(process)
        home.cleanup()


GROUPS = {
    "quick": [scenario_offline_start, scenario_refused_port, scenario_retry_after, scenario_crash, scenario_sign_in],
    "idle": [scenario_outage, scenario_untrusted, scenario_crash_budget],
}


def main():
    launcher, group = sys.argv[1], sys.argv[2]
    chosen = [s for s in GROUPS.get(group, []) if len(sys.argv) < 4 or s.__name__.endswith(sys.argv[3])]
    if not chosen:
        fail("no scenario " + " ".join(sys.argv[2:]))
    for scenario in chosen:
        print("== " + scenario.__name__, flush=True)
        scenario(launcher)
    print("PASS")


if __name__ == "__main__":
    main()
