#!/usr/bin/env python3
"""The launcher in the player's language, end to end: `i18n_e2e.py LAUNCHER`, run through
run-under-display with Debian's own python3 (for AT-SPI).

The same launcher runs twice against one fixture portal: with `LC_ALL=C.UTF-8
LANGUAGE=fr` it must speak French in a dialog (read through the accessibility bus), the
tray menu (read over dbusmenu) and the report form and settings the page script adds (read
by the page), and the web view must ask the portal in French (its Accept-Language); and
once more against a portal that is down, whose "can't reach" page must be French too.
Without LANGUAGE everything is today's English. Standard error and launcher.log stay
English either way. It is the demo launcher, whose reports go to the fixture portal's
server: a failed send must read in the form's language too.
"""
import socket
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

import launcher_e2e as e2e  # noqa: E402

NB, NNB = "\u00a0", "\u202f"

EXPECTED = {
    "fr": {
        "accept_language": "fr",
        "tray": ["Afficher le lanceur", "Vider le cache", "Mouvement fluide", "-", "Brackenmoor", "-", "Quitter"],
        "settings": {
            "smooth": "Mouvement fluide",
            "scale": "Réduire la résolution en cas de lenteur",
            "scaleTip": "Quand le jeu n’arrive pas à suivre, il est affiché dans une résolution plus basse "
                        "jusqu’à ce qu’il y parvienne.",
            "link": "Signaler un problème",
        },
        "form": {
            "heading": "Signaler un problème",
            "labels": ["Quel jeu" + NNB + "?", "Quel est le problème" + NNB + "?", "Décrivez le problème",
                       "Nom du personnage (facultatif)"],
            "reasons": ["Le jeu ne démarre pas", "Écran noir ou figé", "Plantage", "Lent ou saccadé",
                        "Problèmes d’affichage", "Son", "Clavier/souris/écran tactile", "Autre"],
            "placeholder": "Que s’est-il passé" + NNB + "? Que faisiez-vous" + NNB + "? Tout détail est utile.",
            "count": "0 / 1000 (obligatoire pour «" + NB + "Autre" + NB + "»)",
            "summary": "Ce qui est envoyé",
            "note": "Le rapport contient les caractéristiques matérielles et graphiques de votre PC, ainsi que la fin "
                    "du journal du jeu. Rien n’est envoyé tant que vous n’appuyez pas sur «" + NB + "Envoyer" + NB + "».",
            "buttons": ["Annuler", "Envoyer"],
        },
        "failure": "Impossible d’envoyer le rapport" + NB + ": le serveur a répondu 500",
        "dialog": "Impossible de trouver le jeu sur sa page.",
        "cant_reach": ["Impossible de joindre le portail de jeux", "Réessayer"],
    },
    None: {
        "accept_language": None,
        "tray": ["Show Launcher", "Clear Cache", "Smooth Motion", "-", "Brackenmoor", "-", "Quit"],
        "settings": {
            "smooth": "Smooth Motion",
            "scale": "Lower resolution when slow",
            "scaleTip": "When the game can't keep up, draw it at a lower resolution until it can.",
            "link": "Report a problem",
        },
        "form": {
            "heading": "Report a problem",
            "labels": ["Which game?", "What went wrong?", "Describe the problem", "Character name (optional)"],
            "reasons": ["Game won't start", "Black or frozen screen", "Crashed", "Slow or laggy",
                        "Graphics look wrong", "Sound", "Keyboard/mouse/touch", "Other"],
            "placeholder": "What happened? What were you doing? Any details help.",
            "count": "0 / 1000 (needed for Other)",
            "summary": "What's sent",
            "note": "The report has your PC's hardware and graphics details, and the end of the game's log. "
                    "Nothing is sent until you press Send.",
            "buttons": ["Cancel", "Send"],
        },
        "failure": "Couldn't send the report: the server answered 500",
        "dialog": "Couldn't find the game on its page.",
        "cant_reach": ["Can't reach the games portal", "Try again"],
    },
}


def names_under(node, depth=0):
    """Every accessible name in a subtree (a dialog is a few levels deep)."""
    try:
        names = [node.get_name() or ""]
        if depth < 10:
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is not None:
                    names += names_under(child, depth + 1)
    except GLib.Error:
        return []
    return [name for name in names if name]


def dialogs():
    """The names inside each alert or dialog window on the accessibility bus."""
    found = []
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    for i in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(i)
            if app is None:
                continue
            app.clear_cache()
            for j in range(app.get_child_count()):
                window = app.get_child_at_index(j)
                if window is not None and window.get_role() in (Atspi.Role.ALERT, Atspi.Role.DIALOG):
                    found.append(names_under(window))
        except GLib.Error:
            continue
    return found


def visit_tree(pid, visit):
    """Calls `visit` on every node of the launcher's accessible tree: its window and its page."""
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()

    def walk(node, depth):
        try:
            node.clear_cache()
            visit(node)
            for i in range(node.get_child_count() if depth < 40 else 0):
                child = node.get_child_at_index(i)
                if child is not None:
                    walk(child, depth + 1)
        except GLib.Error:
            pass

    for i in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == pid:
                walk(app, 0)
        except GLib.Error:
            continue


def texts_shown(pid):
    """Every name and text in the launcher's accessible tree."""
    found = []

    def visit(node):
        found.append(node.get_name() or "")
        if "Text" in node.get_interfaces():
            found.append(Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)) or "")

    visit_tree(pid, visit)
    return found


def page_languages(pid):
    """The language a page's heading says its text is in: the voice a screen reader takes."""
    found = []

    def visit(node):
        if node.get_role_name() == "heading" and "Text" in node.get_interfaces():
            # Nothing yet while the page is still being laid out.
            attributes = Atspi.Text.get_default_attributes(node) or {}
            found.append(attributes.get("language"))

    visit_tree(pid, visit)
    return found


def language_env(home, language):
    # The dialog and pages are read through the accessibility bus, which NO_AT_BRIDGE hides.
    home.env.pop("NO_AT_BRIDGE", None)
    home.env["LC_ALL"] = "C.UTF-8"
    home.env.pop("LANG", None)
    home.env.pop("LC_MESSAGES", None)
    if language:
        home.env["LANGUAGE"] = language
    else:
        home.env.pop("LANGUAGE", None)


def check_cant_reach(language, launcher):
    """The launcher's own page for a portal that is down speaks the language too."""
    expected = EXPECTED[language]["cant_reach"]
    home = e2e.Home()
    language_env(home, language)
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        closed = s.getsockname()[1]
    process = e2e.start(launcher, home, "http://127.0.0.1:%d/" % closed)
    try:
        e2e.wait_for("LANGUAGE=%s: the can't reach page saying %r" % (language, expected),
                     lambda: all(any(text in shown for shown in texts_shown(process.pid)) for text in expected))
        tag = language or "en"
        e2e.wait_for("LANGUAGE=%s: the can't reach page saying it is in %r" % (language, tag),
                     lambda: tag in page_languages(process.pid))
    finally:
        e2e.stop(process)
        home.cleanup()


def check(language, launcher, server, languages):
    expected = EXPECTED[language]
    home = e2e.Home()
    language_env(home, language)
    server.seen.clear()
    server.cues.clear()
    server.reports.clear()
    languages.clear()
    watcher = e2e.start_watcher()
    process = e2e.start(launcher, home, server.url("i18n-portal.html"))
    where = "LANGUAGE=%s: " % language
    try:
        asked = e2e.wait_for("the portal's request", lambda: languages)[0]
        if expected["accept_language"] and not (asked or "").startswith(expected["accept_language"]):
            e2e.fail(where + "the portal was asked with Accept-Language %r" % asked)
        if not expected["accept_language"] and (asked or "").startswith("fr"):
            e2e.fail(where + "the portal was asked in French: %r" % asked)

        menu = e2e.TrayMenu()
        e2e.wait_for_quietly(lambda: menu.labels() == expected["tray"], 30)
        if menu.labels() != expected["tray"]:
            e2e.fail(where + "the tray menu shows %r" % menu.labels())

        settings = e2e.wait_for("the settings", lambda: server.value("settings"))["value"]
        if settings != expected["settings"]:
            e2e.fail(where + "the settings read %r" % settings)
        form = e2e.wait_for("the report form", lambda: server.value("form"))["value"]
        for key, value in expected["form"].items():
            if form.get(key) != value:
                e2e.fail(where + "the form's %s reads %r, not %r" % (key, form.get(key), value))

        # The report itself is sent in English whatever the form shows.
        preview = e2e.wait_for("the preview", lambda: server.value("preview"))["value"]
        if "problemName: Other" not in preview.split("\n\n"):
            e2e.fail(where + "the preview of what's sent reads %r" % preview)
        # The server's failure, shown inside the form's own sentence, in the same language.
        failure = e2e.wait_for("the failed send", lambda: server.value("failure"))["value"]
        if failure != expected["failure"]:
            e2e.fail(where + "the failed send reads %r, not %r" % (failure, expected["failure"]))
        if len(server.reports) != 1 or server.reports[0]["payload"].get("problemName") != "Other":
            e2e.fail(where + "the report server got %r" % server.reports)

        server.cues.add("play")
        shown = e2e.wait_for("the dialog on the accessibility bus",
                             lambda: [names for names in dialogs() if expected["dialog"] in names])
        e2e.keep_screenshot("i18n-dialog-%s.png" % (language or "en"))
        if len(shown) != 1:
            e2e.fail(where + "dialogs read %r" % dialogs())
        window = [w for w in e2e.launcher_windows(visible_only=True)
                  if "Geometry: 1000x700" not in " ".join(e2e.xdotool("getwindowgeometry", w))]
        if window:
            e2e.xdotool("windowactivate", "--sync", window[0])
            e2e.xdotool("key", "Return")

        # What is written down stays English.
        e2e.wait_for("the Running line", lambda: "Running" in home.log())
        if "Window shown; making its page view (WebView2 on Windows)" not in home.log():
            e2e.fail(where + "launcher.log holds %r" % home.log())
        err = e2e.stderr_of(process)
        if "Tray: icon shown" not in err:
            e2e.fail(where + "standard error holds %r" % err)
    finally:
        e2e.stop(process)
        e2e.stop(watcher)
        home.cleanup()


def main():
    launcher = sys.argv[1]
    Atspi.init()
    server = e2e.FixtureServer()
    languages = []
    base = server.httpd.RequestHandlerClass

    class Recording(base):
        def do_GET(self):
            if self.path.startswith("/i18n-portal.html"):
                languages.append(self.headers.get("Accept-Language"))
            super().do_GET()

    server.httpd.RequestHandlerClass = Recording
    # The demo launcher reports to its portal's server, which fails every report here.
    server.report_answer = (500, b"")
    for language in ("fr", None):
        check(language, launcher, server, languages)
        check_cant_reach(language, launcher)
    print("PASS: French with LANGUAGE=fr, today's English without", flush=True)


if __name__ == "__main__":
    main()
