#!/usr/bin/env python3
"""What a blind player hears: the demo launcher used from the keyboard with Debian's
screen reader, Orca, running, and what Orca says written down.

Usage: orca_e2e.py LAUNCHER   (the demo launcher, through run-under-display; run it with
Debian's /usr/bin/python3, which has Orca's modules and the Atspi typelib)

Orca starts in this private session with a settings folder of its own (no first-start
questions, speech on, braille and sounds off) and, in place of a speech synthesiser, the
server in orca_transcript.py, which appends each text Orca is asked to say to a file. One
launcher, one Orca: the report form is opened and sent, a game is played whose page turns
out missing (the launcher's dialog), and then the portal goes away and the launcher shows
its own page. Each step waits until its words are in the transcript. The focus is moved
with xdotool's keys and followed through AT-SPI, as the tree-reading scenario does.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import a11y_e2e as a11y  # noqa: E402
import launcher_e2e as e2e  # noqa: E402

SETTINGS = {
    "general": {
        "startingProfile": ["Default", "default"],
        "activeProfile": ["Default", "default"],
        "enableSpeech": True,
        "enableBraille": False,
        "enableBrailleMonitor": False,
        "enableSound": False,
        "speechServerFactory": "orca_transcript",
        "speechFactoryModules": ["orca_transcript"],
        "speechServerInfo": None,
    },
    "profiles": {"default": {"profile": ["Default", "default"]}},
    "pronunciations": {},
    "keybindings": {},
}


class Orca:
    """Orca in this session, its words in a transcript file."""

    def __init__(self, root):
        self.prefs = os.path.join(root, "orca")
        os.makedirs(self.prefs)
        with open(os.path.join(self.prefs, "user-settings.conf"), "w") as f:
            json.dump(SETTINGS, f)
        self.path = os.path.join(root, "said.txt")
        env = dict(os.environ)
        env.pop("NO_AT_BRIDGE", None)
        env["ORCA_TRANSCRIPT"] = self.path
        env["PYTHONPATH"] = HERE + os.pathsep + env.get("PYTHONPATH", "")
        args = ["orca", "--user-prefs", self.prefs]
        if os.environ.get("E2E_ORCA_DEBUG"):
            args += ["--debug-file", os.environ["E2E_ORCA_DEBUG"]]
        self.out = open(os.path.join(root, "orca-output.txt"), "w+")
        self.process = subprocess.Popen(args, env=env, stdout=self.out, stderr=subprocess.STDOUT)

    def lines(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def mark(self):
        return len(self.lines())

    def heard(self, phrase, since=0, timeout=30.0):
        """The first line from `since` on that holds the phrase, waiting for it."""
        deadline = time.monotonic() + timeout
        while True:
            a11y.pump()
            for line in self.lines()[since:]:
                if phrase in line:
                    return line
            if time.monotonic() >= deadline or self.process.poll() is not None:
                return None
            time.sleep(0.1)

    def stop(self):
        e2e.stop(self.process)
        self.out.close()


def keep(orca):
    artifacts = os.environ.get("E2E_ARTIFACTS")
    if artifacts:
        os.makedirs(artifacts, exist_ok=True)
        shutil.copy(orca.path, os.path.join(artifacts, "orca-transcript.txt"))


def run(launcher, check):
    root = tempfile.mkdtemp(prefix="orvane-orca-")
    orca = Orca(root)
    portal, home = a11y.DemoPortal(), e2e.Home()
    home.env.pop("NO_AT_BRIDGE", None)
    process = None
    try:
        check.need("Orca starts and speaks", orca.heard("Screen reader on"), orca.lines())
        process = e2e.start(launcher, home, portal.url())
        tree = a11y.Tree(process.pid)
        window = e2e.wait_for("the window", lambda: e2e.launcher_windows(visible_only=True))[0]
        check.need("the page is in the tree", a11y.until(lambda: tree.document()))
        e2e.xdotool("windowactivate", "--sync", window)
        check("the window's title is said as it gets the focus", orca.heard(e2e.TITLE), orca.lines())

        # The report form, from the settings panel's link.
        check.need("Tab reaches the settings button", tree.tab_to(a11y.is_id("cog")))
        tree.press("Return")
        check.need("Tab reaches Report a problem", tree.tab_to(a11y.is_id("nimbo-report-open"), limit=8))
        form = orca.mark()
        tree.press("Return")
        check("the form is said by its name", orca.heard("Report a problem dialog", form), orca.lines()[form:])
        check.need("the focus starts in the description",
                   a11y.until(lambda: tree.focus_is(a11y.is_id("nimbo-report-text"))))
        # Typing waits until Orca has taken the focus there: before that, a letter is one of
        # its own commands (the next heading, table, …).
        check.need("the description's label is said", orca.heard("Describe the problem entry", form),
                   orca.lines()[form:])
        subprocess.run(["xdotool", "type", "--delay", "20", "The bell tower froze."])
        # Round the form: each control's label is said as it gets the focus.
        for wanted in ("nimbo-report-send", "nimbo-report-game", "nimbo-report-reason"):
            check.need("Tab reaches %s" % wanted, tree.tab_to(a11y.is_id(wanted), limit=10))
        for label in ("Which game?", "What went wrong?", "Describe the problem", "Character name (optional)",
                      "What's sent collapsed push button", "Send push button"):
            check("the form's %r is said" % label, orca.heard(label, form), orca.lines()[form:])
        check.need("Shift+Tab goes back to Send", tree.tab_to(a11y.is_id("nimbo-report-send"), "shift+Tab", 4))
        at = orca.mark()
        tree.press("Return")
        check("Sending… is said", orca.heard("Sending\u2026", at), orca.lines()[at:])
        portal.cues.add("report")
        check("the report's outcome is said", orca.heard("Sent: #42. Thank you!", at), orca.lines()[at:])
        tree.press("Escape")
        check.need("Escape closes the form", a11y.until(lambda: tree.by_id("nimbo-report") is None, 10))

        # Play, and the game's page that turns out missing: the launcher's dialog.
        at = orca.mark()
        play = tree.tab_to(lambda n: a11y.role(n) == a11y.Atspi.Role.PUSH_BUTTON and a11y.name(n) == "Play", limit=12)
        check.need("Tab reaches the first Play", play)
        check("Play is said as a push button", orca.heard("Play push button", at), orca.lines()[at:])
        at = orca.mark()
        tree.press("Return")
        check("the starting note is said", orca.heard("Starting Brackenmoor\u2026", at), orca.lines()[at:])
        portal.cues.add("game")
        check("the dialog is said, named by the launcher rather than by its kind",
              orca.heard("alert %s" % e2e.TITLE, at), orca.lines()[at:])
        check("the dialog's text is said", orca.heard("127.0.0.1 answered 404 Not Found.", at), orca.lines()[at:])
        check("no dialog is called a warning", not any("Warning" in line for line in orca.lines()), orca.lines())
        check.need("the dialog's OK has the focus", orca.heard("OK push button", at), orca.lines()[at:])
        tree.press("Return")

        # The portal goes away; a reload shows the launcher's own page.
        portal.httpd.shutdown()
        portal.httpd.server_close()
        at = orca.mark()
        tree.press("F5")
        page = orca.heard("Can't reach the games portal", at)
        check("the own page's heading is said", page, orca.lines()[at:])
        check("the own page's cause is said", orca.heard("127.0.0.1 isn't answering.", at), orca.lines()[at:])
        check("Try again is said as a push button", orca.heard("Try again push button", at), orca.lines()[at:])
        # The first try comes about 2 s later and fails alike: its button is said again
        # (the page is new), its heading and cause are not.
        at = orca.mark()
        again = orca.heard("Try again push button", at, 15)
        check("the next try's page is read", again, orca.lines()[at:])
        check("a try that fails alike does not repeat the heading and cause",
              again and not any("Can't reach" in line or "isn't answering" in line for line in orca.lines()[at:]),
              orca.lines()[at:])
        check("the countdown is never read out", not any("Trying again in" in line for line in orca.lines()),
              orca.lines())
    finally:
        if process:
            e2e.stop(process)
        orca.stop()
        keep(orca)
        print("Orca said:\n  " + "\n  ".join(orca.lines()), flush=True)
        home.cleanup()
        shutil.rmtree(root, ignore_errors=True)


def main(launcher):
    check = a11y.Checks()
    run(launcher, check)
    check.finish()
    print("PASS: orca (%d checks)" % len(check.rows))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    main(sys.argv[1])
