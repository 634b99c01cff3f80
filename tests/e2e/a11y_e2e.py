#!/usr/bin/env python3
"""The launcher as a screen-reader and keyboard-only user meets it, read through AT-SPI.

Usage: a11y_e2e.py LAUNCHER   (the demo launcher, through run-under-display; run it with
Debian's /usr/bin/python3, whose `gi` has the Atspi typelib)

One scenario, a table of checks. The demo portal is served on 127.0.0.1 with its first
game's page held until the test lets it go (then missing, so the launcher says so in a
dialog) and a report server that answers #42. The page is driven with xdotool's keys
only; what a screen reader would hear is read from the accessibility bus: roles, names,
descriptions, states, relations, focus, live-region events and actions. The stylesheet's
colours are checked for contrast as WCAG defines it. The sign-in window's placement is
read from the window system.
"""
import http.server
import os
import re
import subprocess
import sys
import threading
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import launcher_e2e as e2e  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
DEMO = os.path.join(ROOT, "demo")
PAGE_SCRIPT = os.path.join(ROOT, "desktop", "launcher", "resources", "page-script.js")
OWN_PAGE = os.path.join(ROOT, "desktop", "launcher", "resources", "launcher-page.html")
TOOLTIP = "When the game can't keep up, draw it at a lower resolution until it can."


class DemoPortal:
    """The demo portal on loopback. Brackenmoor's page waits for the cue "game" and is
    then missing; reports wait for the cue "report" and are answered with id 42."""

    def __init__(self):
        self.cues, self.reports = set(), []
        portal = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=DEMO, **kwargs)

            def held(self):
                if not self.path.startswith("/games/brackenmoor/"):
                    return False
                deadline = time.monotonic() + 60
                while "game" not in portal.cues and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.send_error(404)
                return True

            def do_GET(self):
                if not self.held():
                    super().do_GET()

            def do_HEAD(self):
                if not self.held():
                    super().do_HEAD()

            def do_POST(self):
                self.rfile.read(int(self.headers.get("Content-Length", 0)))
                portal.reports.append(self.path)
                # Answered once the test has heard "Sending…".
                deadline = time.monotonic() + 60
                while "report" not in portal.cues and time.monotonic() < deadline:
                    time.sleep(0.05)
                body = b'{"id":42}'
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self):
        return "http://127.0.0.1:%d/index.html" % self.httpd.server_address[1]


# ---------------------------------------------------------------- reading the tree

def pump(seconds=0.0):
    """Lets AT-SPI's events in for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.03)


def until(predicate, timeout=30.0):
    """The predicate's first true value within the time, or None. Reads that fail while
    WebKit rebuilds a part of its tree count as not yet."""
    deadline = time.monotonic() + timeout
    while True:
        pump()
        try:
            value = predicate()
        except GLib.Error:
            value = None
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.1)


def safe(read, default=None):
    try:
        return read()
    except GLib.Error:
        return default


def element_id(node):
    return (safe(node.get_attributes, {}) or {}).get("id")


def role(node):
    return safe(node.get_role)


def name(node):
    return safe(node.get_name, "")


def has_state(node, state):
    states = safe(node.get_state_set)
    return states is not None and states.contains(state)


def text_of(node):
    """What a screen reader reads of a node: its text, or its children's."""
    if node is None:
        return ""
    if "Text" in (safe(node.get_interfaces, []) or []):
        return safe(lambda: Atspi.Text.get_text(node, 0, -1), "") or ""
    parts = [text_of(safe(lambda: node.get_child_at_index(i))) for i in range(safe(node.get_child_count, 0))]
    return " ".join(p for p in parts if p) or name(node)


def find(root, predicate, depth=60):
    """The first node under `root` (itself included) that the predicate takes, read afresh."""
    if root is None:
        return None
    safe(root.clear_cache)
    stack = [(root, 0)]
    while stack:
        node, level = stack.pop()
        if node is None:
            continue
        if predicate(node):
            return node
        if level < depth:
            count = safe(node.get_child_count, 0)
            for i in reversed(range(count)):
                stack.append((safe(lambda: node.get_child_at_index(i)), level + 1))
    return None


class Tree:
    """The launcher's accessible tree, its focus and its live-region events."""

    def __init__(self, pid):
        self.pid = pid
        self.focused = None
        self.events = []
        self.listener = Atspi.EventListener.new(self.on_event)
        for kind in ("object:state-changed:focused", "object:children-changed:add", "object:announcement"):
            self.listener.register(kind)

    def on_event(self, event):
        if event.type.startswith("object:state-changed:focused"):
            if event.detail1:
                self.focused = event.source
            return
        data = event.any_data
        said = text_of(data) if isinstance(data, Atspi.Accessible) else (data if isinstance(data, str) else "")
        self.events.append({"type": event.type, "source": element_id(event.source), "text": said})

    def app(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and safe(app.get_process_id) == self.pid:
                return app
        return None

    def document(self):
        return find(self.app(), lambda n: role(n) == Atspi.Role.DOCUMENT_WEB)

    def by_id(self, wanted, root=None):
        return find(root or self.document(), lambda n: element_id(n) == wanted)

    def focus_is(self, predicate):
        node = self.focused
        if node is None:
            return False
        safe(node.clear_cache)
        return predicate(node)

    def press(self, *keys):
        for key in keys:
            subprocess.run(["xdotool", "key", key])
            pump(0.25)

    def tab_to(self, predicate, key="Tab", limit=30):
        """Presses Tab (or `key`) until the focus is on what the predicate takes."""
        for _ in range(limit):
            if until(lambda: self.focus_is(predicate), 1.0):
                return self.focused
            self.press(key)
        return None

    def heard(self, region, text, since=0):
        """A live-region event from the element `region` whose new child says `text`."""
        return any(e["source"] == region and text in e["text"] for e in self.events[since:])


def described_by(node):
    for relation in safe(node.get_relation_set, []) or []:
        if relation.get_relation_type() == Atspi.RelationType.DESCRIBED_BY:
            return [element_id(relation.get_target(i)) for i in range(relation.get_n_targets())]
    return []


def is_id(wanted):
    return lambda n: element_id(n) == wanted


# ---------------------------------------------------------------- contrast

def css_rules(css):
    """Selector → {property: value} for each plain rule of a stylesheet."""
    rules = {}
    for selectors, body in re.findall(r"([^{}@]+)\{([^{}]*)\}", css):
        declarations = {}
        for part in body.split(";"):
            if ":" in part:
                key, _, value = part.partition(":")
                declarations[key.strip()] = value.strip()
        for selector in selectors.split(","):
            rules.setdefault(" ".join(selector.split()), {}).update(declarations)
    return rules


def colour(value):
    """(r, g, b, alpha) of the first colour in a CSS value."""
    match = re.search(r"#([0-9a-fA-F]{6}|[0-9a-fA-F]{3})\b|rgba?\(([^)]*)\)", value)
    if match is None:
        raise ValueError("no colour in %r" % value)
    if match.group(1):
        digits = match.group(1)
        if len(digits) == 3:
            digits = "".join(c * 2 for c in digits)
        return tuple(int(digits[i:i + 2], 16) for i in (0, 2, 4)) + (1.0,)
    parts = [float(p) for p in match.group(2).split(",")]
    return tuple(parts[:3]) + ((parts[3] if len(parts) > 3 else 1.0),)


def over(top, below):
    alpha = top[3]
    return tuple(t * alpha + b * (1 - alpha) for t, b in zip(top[:3], below[:3])) + (1.0,)


def luminance(rgb):
    def channel(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    return 0.2126 * channel(rgb[0]) + 0.7152 * channel(rgb[1]) + 0.0722 * channel(rgb[2])


def ratio(a, b):
    light, dark = sorted((luminance(a), luminance(b)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def contrast_rows():
    """(what, ratio, needed) for the form's colours, each on the lightest background the
    form can have (a white page under the dim layer): light text only loses contrast as
    what lies under it gets lighter."""
    with open(PAGE_SCRIPT, encoding="utf-8") as f:
        script = f.read()
    css = re.search(r"const reportCss = `(.*?)`;", script, re.S).group(1)
    # The template's own placeholders (the font list) hold braces of their own.
    css = re.sub(r"\$\{[^}]*\}", "sans-serif", css)
    rules = css_rules(css)

    def get(selector, prop):
        return colour(rules[selector][prop])

    page = (255, 255, 255, 1.0)
    dialog = over(get("#nimbo-report", "background"), over(get("#nimbo-report-backdrop", "background"), page))
    field = over(get("#nimbo-report textarea", "background"), dialog)
    white = get("#nimbo-report button", "color")
    send = over(get("#nimbo-report #nimbo-report-send", "background"), dialog)
    send_hover = over(get("#nimbo-report #nimbo-report-send:hover", "background"), dialog)
    focus = rules["#nimbo-report button:focus-visible"]
    outline = focus.get("outline", "none") not in ("none", "0")
    ring = colour(focus["outline"] if outline else focus["box-shadow"])
    offset = focus.get("outline-offset", "0") if outline else "0"
    border = over(get("#nimbo-report textarea", "border"), dialog)
    return [
        ("the description's placeholder", ratio(over(get("#nimbo-report textarea::placeholder", "color"), field),
                                                  field), 4.5),
        ("the labels", ratio(over(get("#nimbo-report .nimbo-report-label", "color"), dialog), dialog), 4.5),
        ("Send's text", ratio(over(white, send), send), 4.5),
        ("Send's text under the pointer", ratio(over(white, send_hover), send_hover), 4.5),
        # The ring stands off the button, so the form's background is all it borders.
        ("the focus ring on Cancel and Send", ratio(over(ring, dialog), dialog) if offset != "0" else
         min(ratio(over(ring, dialog), dialog), ratio(over(ring, dialog), send)), 3.0),
        ("the text fields' border against the form", ratio(border, dialog), 3.0),
        ("the text fields' border against the field", ratio(over(get("#nimbo-report textarea", "border"), field),
                                                            field), 3.0),
    ]


# ---------------------------------------------------------------- the scenario

class Checks:
    def __init__(self):
        self.rows = []

    def __call__(self, what, passed, detail=""):
        self.rows.append((what, bool(passed), detail))
        print("%s  %s%s" % ("ok  " if passed else "FAIL", what, "" if passed else ": %s" % (detail,)), flush=True)
        return bool(passed)

    def need(self, what, value, detail=""):
        """A check the later ones stand on: the scenario ends here when it fails."""
        if not self(what, value, detail):
            self.finish()
        return value

    def finish(self):
        failed = [what for what, passed, _ in self.rows if not passed]
        if failed:
            e2e.fail("%d of %d checks failed: %s" % (len(failed), len(self.rows), "; ".join(failed)))


def portal_checks(launcher, check):
    portal, home = DemoPortal(), e2e.Home()
    # The harness hides every other scenario's programs from the accessibility bus.
    home.env.pop("NO_AT_BRIDGE", None)
    process = e2e.start(launcher, home, portal.url())
    try:
        tree = Tree(process.pid)
        window = e2e.wait_for("the window", lambda: e2e.launcher_windows(visible_only=True))[0]
        document = check.need("the page is in the tree, named by its title",
                              until(lambda: find(tree.document(), lambda n: name(n) == "Orvane Games")))
        # Read through as a screen reader reads a page once it has loaded.
        note = until(lambda: tree.by_id("nimbo-starting", document))
        check("the starting note is in the page from the start, a silent status region",
              note and role(note) == Atspi.Role.STATUS_BAR and text_of(note) == "",
              note and (role(note), text_of(note)))

        e2e.xdotool("windowactivate", "--sync", window)
        check.need("Tab reaches the settings button", tree.tab_to(is_id("cog")))
        tree.press("Return")
        clear = check.need("the settings' first control is Clear Cache, a named button",
                           tree.tab_to(lambda n: role(n) == Atspi.Role.PUSH_BUTTON and name(n) == "Clear Cache",
                                       limit=3))
        tree.press("Return")
        check("Clear Cache says it cleared (the demo's label)",
              until(lambda: find(clear, lambda n: name(n) == "Cache cleared", 0), 3), name(clear))
        smooth = tree.tab_to(is_id("nimbo-smooth-motion"), limit=3)
        check("Smooth Motion is a named check box", smooth and role(smooth) == Atspi.Role.CHECK_BOX
              and name(smooth) == "Smooth Motion", smooth and name(smooth))
        lower = tree.tab_to(is_id("nimbo-auto-scale"), limit=3)
        check("Lower resolution when slow has its tooltip as description",
              lower and name(lower) == "Lower resolution when slow" and safe(lower.get_description) == TOOLTIP,
              lower and (name(lower), safe(lower.get_description)))
        check.need("Tab reaches Report a problem", tree.tab_to(is_id("nimbo-report-open"), limit=3))

        # Opened and closed at once: the focus goes back to the link.
        tree.press("Return")
        check.need("the form is a dialog named by its heading",
                   until(lambda: find(tree.document(), lambda n: role(n) == Atspi.Role.DIALOG
                                      and name(n) == "Report a problem")))
        text = check.need("the focus starts in the description",
                          until(lambda: tree.focus_is(is_id("nimbo-report-text"))) and tree.focused)
        check("the description is described by its count", described_by(text) == ["nimbo-report-count"]
              and safe(text.get_description) == "0 / 1000", (described_by(text), safe(text.get_description)))
        check("the description is not required for the first reason",
              not has_state(text, Atspi.StateType.REQUIRED))
        tree.press("Escape")
        check("Escape closes the form", until(lambda: tree.by_id("nimbo-report") is None, 10))
        check("the focus goes back to the link that opened the form",
              until(lambda: tree.focus_is(is_id("nimbo-report-open")), 10), tree.focused and name(tree.focused))

        # Opened again, and used from the keyboard alone.
        tree.press("Return")
        check.need("the form opens again on Enter", until(lambda: tree.focus_is(is_id("nimbo-report-text"))))
        # A screen reader reads a dialog through when the focus enters it, as this does;
        # WebKit sends a node's children-changed events only once a reader has fetched it.
        form = find(tree.document(), lambda n: role(n) == Atspi.Role.DIALOG)
        find(form, lambda n: False)
        status = tree.by_id("nimbo-report-status", form)
        check("the status line is in the form from the start, a silent status region",
              status and role(status) == Atspi.Role.STATUS_BAR and text_of(status) == "",
              status and (role(status), text_of(status)))
        tree.press("shift+Tab")
        check.need("Shift+Tab goes to the reason", until(lambda: tree.focus_is(is_id("nimbo-report-reason")), 5))
        tree.press("End")
        tree.press("Tab")
        text = until(lambda: tree.focus_is(is_id("nimbo-report-text")) and tree.focused, 5)
        check("for Other, the description is required and its description says so",
              text and until(lambda: has_state(text, Atspi.StateType.REQUIRED)
                             and safe(text.get_description) == "0 / 1000 (needed for Other)", 5),
              text and (has_state(text, Atspi.StateType.REQUIRED), safe(text.get_description)))
        sent = tree.tab_to(lambda n: name(n) == "What's sent", limit=3)
        check("What's sent is a collapsed button with an action",
              sent and role(sent) in (Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON)
              and has_state(sent, Atspi.StateType.EXPANDABLE) and not has_state(sent, Atspi.StateType.EXPANDED)
              and safe(sent.get_n_actions, 0) > 0 and safe(lambda: Atspi.Action.get_action_name(sent, 0)),
              sent and (role(sent), safe(sent.get_n_actions, 0)))
        tree.press("Return")
        check("Enter expands What's sent", sent and until(lambda: has_state(sent, Atspi.StateType.EXPANDED), 5))
        # Send is off (Other without a description), so Cancel is the last control.
        cancel = tree.tab_to(is_id("nimbo-report-cancel"), limit=3)
        tree.press("Tab")
        check("Tab from the last control goes round to the first",
              cancel and until(lambda: tree.focus_is(is_id("nimbo-report-game")), 5),
              tree.focused and element_id(tree.focused))
        tree.press("shift+Tab")
        check("Shift+Tab from the first control goes round to the last",
              until(lambda: tree.focus_is(is_id("nimbo-report-cancel")), 5), tree.focused and element_id(tree.focused))

        tree.tab_to(is_id("nimbo-report-text"), limit=5)
        subprocess.run(["xdotool", "type", "--delay", "20", "The bell tower froze."])
        check("the description's count follows the typing",
              until(lambda: safe(text.get_description) == "21 / 1000 (needed for Other)", 5),
              safe(text.get_description))
        check.need("Tab reaches Send", tree.tab_to(is_id("nimbo-report-send"), limit=5))
        before = len(tree.events)
        tree.press("Return")
        check("Sending… is heard from the status line",
              until(lambda: tree.heard("nimbo-report-status", "Sending\u2026", before), 10), tree.events[before:])
        portal.cues.add("report")
        check("the server's answer is heard from the status line",
              until(lambda: tree.heard("nimbo-report-status", "Sent: #42. Thank you!", before), 30),
              tree.events[before:])
        check("the report reached the server", portal.reports == ["/api/crash/ReportNow"], portal.reports)
        check("the focus stays in the form once Send is off",
              until(lambda: tree.focus_is(lambda n: element_id(n) in ("nimbo-report-cancel", "nimbo-report-text")), 5),
              tree.focused and element_id(tree.focused))
        tree.press("Escape")
        # The clicks in the form closed the portal's settings panel, and the link with it.
        check("with the link hidden, the focus goes to the settings button",
              until(lambda: tree.by_id("nimbo-report") is None and tree.focus_is(is_id("cog")), 10),
              tree.focused and element_id(tree.focused))

        # Play: the starting note is heard and keeps its text in the tree.
        play = tree.tab_to(lambda n: role(n) == Atspi.Role.PUSH_BUTTON and name(n) == "Play", limit=5)
        check.need("Tab reaches the first Play", play)
        before = len(tree.events)
        tree.press("Return")
        check("Starting Brackenmoor… is heard from the note",
              until(lambda: tree.heard("nimbo-starting", "Starting Brackenmoor\u2026", before), 10),
              tree.events[before:])
        check("the note's text is in the tree while it shows",
              until(lambda: text_of(tree.by_id("nimbo-starting", document)) == "Starting Brackenmoor\u2026", 5),
              text_of(tree.by_id("nimbo-starting", document)))

        # The game's page is missing: the launcher's dialog, read and answered through AT-SPI.
        portal.cues.add("game")
        # On show only: the hang bar, an alert too, waits hidden above the page.
        alert = until(lambda: find(tree.app(), lambda n: role(n) == Atspi.Role.ALERT
                                   and has_state(n, Atspi.StateType.SHOWING), 4), 30)
        check.need("the launcher's message is an alert", alert)
        said = text_of(find(alert, lambda n: role(n) == Atspi.Role.LABEL and name(n) != ""))
        check("the alert's message is readable", said != "", said)
        ok = find(alert, lambda n: role(n) == Atspi.Role.PUSH_BUTTON and name(n) == "OK")
        check("the alert's OK is a named button with an action", ok and safe(ok.get_n_actions, 0) > 0)
        if ok:
            ok.do_action(0)
        check("OK's action closes the alert",
              until(lambda: find(tree.app(), lambda n: role(n) == Atspi.Role.ALERT
                                 and has_state(n, Atspi.StateType.SHOWING), 4) is None, 10))
        check("the note is empty again once the start ended",
              until(lambda: text_of(tree.by_id("nimbo-starting", document)) == "", 10))
    finally:
        e2e.stop(process)
        home.cleanup()


def own_page_contrast_rows():
    """(what, ratio, needed) for the launcher's own "can't reach" and "stopped" page."""
    with open(OWN_PAGE, encoding="utf-8") as f:
        rules = css_rules(re.search(r"<style>(.*?)</style>", f.read(), re.S).group(1))
    page = colour(rules["body"]["background"])
    button = colour(rules["button"]["background"])
    hover = colour(rules["button:hover"]["background"])
    text = colour(rules["button"]["color"])
    ring = rules["button:focus-visible"]
    ring_colour = colour(ring["outline"] if ring.get("outline", "none") != "none" else ring["box-shadow"])
    return [
        ("the own page's button text", ratio(over(text, button), button), 4.5),
        ("the own page's button text under the pointer", ratio(over(text, hover), hover), 4.5),
        ("the own page's focus ring", ratio(over(ring_colour, page), page), 3.0),
    ]


def own_page_checks(launcher, check):
    """The launcher's own page for a portal that can't be reached."""
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    home = e2e.Home()
    home.env.pop("NO_AT_BRIDGE", None)
    process = e2e.start(launcher, home, "http://127.0.0.1:%d/index.html" % port)
    try:
        tree = Tree(process.pid)
        heading = until(lambda: find(tree.app(), lambda n: role(n) == Atspi.Role.HEADING
                                     and name(n) == "Can't reach the games portal"))
        check("the can't-reach page has its heading", heading)
        cause = until(lambda: find(tree.app(), lambda n: role(n) in (Atspi.Role.ALERT, Atspi.Role.NOTIFICATION)
                                   and has_state(n, Atspi.StateType.SHOWING)))
        check("the can't-reach page's cause is an alert", cause and "isn't answering" in text_of(cause),
              cause and text_of(cause))
        button = until(lambda: find(tree.app(), lambda n: role(n) == Atspi.Role.PUSH_BUTTON
                                    and name(n) == "Try again"))
        check("Try again is a named button with the focus",
              button and until(lambda: has_state(button, Atspi.StateType.FOCUSED), 10))
    finally:
        e2e.stop(process)
        home.cleanup()


def frame_of(window):
    """(x, y, width, height) of a window on the screen, from xdotool."""
    lines = e2e.xdotool("getwindowgeometry", window)
    text = " ".join(lines)
    x, y = re.search(r"Position: (-?\d+),(-?\d+)", text).groups()
    w, h = re.search(r"Geometry: (\d+)x(\d+)", text).groups()
    return int(x), int(y), int(w), int(h)


def sign_in_checks(launcher, check):
    site, home = e2e.GatedSite(), e2e.Home()
    process = None
    try:
        process, sign_in = e2e.open_sign_in(site, launcher, home)
        main = e2e.wait_for("the launcher's window", lambda: e2e.launcher_windows(visible_only=True))[0]
        transient = subprocess.run(["xprop", "-id", sign_in, "WM_TRANSIENT_FOR"], capture_output=True,
                                   text=True).stdout
        found = re.search(r"window id # (0x[0-9a-f]+)", transient)
        check("the sign-in window is transient for the launcher's window",
              found and int(found.group(1), 16) == int(main), transient.strip())

        def centres():
            a, b = frame_of(main), frame_of(sign_in)
            return (a[0] + a[2] / 2, a[1] + a[3] / 2), (b[0] + b[2] / 2, b[1] + b[3] / 2)
        near = until(lambda: (lambda c: abs(c[0][0] - c[1][0]) <= 30 and abs(c[0][1] - c[1][1]) <= 60)(centres()), 5)
        check("the sign-in window is centred over the launcher's window", near, centres())
    finally:
        if process:
            e2e.stop(process)
        home.cleanup()


def main(launcher):
    check = Checks()
    for what, value, needed in contrast_rows() + own_page_contrast_rows():
        check("contrast of %s is at least %g:1" % (what, needed), value >= needed, "%.2f:1" % value)
    portal_checks(launcher, check)
    sign_in_checks(launcher, check)
    own_page_checks(launcher, check)
    check.finish()
    print("PASS: a11y (%d checks)" % len(check.rows))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    main(sys.argv[1])
