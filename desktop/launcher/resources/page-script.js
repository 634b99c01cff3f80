// The launcher's page script. It runs at the start of every document of the main frame
// and, on the portal only, gives the page its `window.interop` API, the "starting" note,
// the two player settings under the cog and the "Report a problem" form.
//
// Start-up fills in each upper-case placeholder below, once, before the script is
// injected. Messages reach the launcher through `window.ipc.postMessage(text)`, which the
// launcher defines before this script runs: one text per message, the name and its
// arguments on separate lines.
(() => {
    "use strict";

    const launcherOrigin = LAUNCHER_ORIGIN;
    const interopVersion = INTEROP_VERSION;
    const startingTimeoutMs = STARTING_TIMEOUT_MS;
    const builtInGames = GAME_URLS;
    const initialSmoothMotion = SMOOTH_MOTION;
    const initialAutoScale = AUTO_SCALE;
    const reportReasons = REPORT_REASONS;
    // Every text the script shows, in the player's language.
    const texts = LAUNCHER_TEXTS;

    // Other documents of the main frame (game pages, sign-in hand-offs, error pages) must
    // not be able to talk to the launcher, so they get nothing at all.
    if (location.origin !== launcherOrigin) return;

    // A text with its "%s" marks filled in turn and "%N$s" marks by number, so that a
    // translation may order them as its language needs.
    function say(pattern, ...values) {
        let next = 0;
        return String(pattern).replace(/%%|%(?:([1-9][0-9]*)\$)?s/g, (mark, number) =>
            mark === "%%" ? "%" : String(values[number ? number - 1 : next++] ?? ""),
        );
    }

    const own = (object, key) => object != null && Object.prototype.hasOwnProperty.call(object, key);
    const channel = window.ipc;

    // Joins a message's name and arguments into the launcher's line format. An argument
    // can never hold a line break, since that would shift the lines after it.
    function post(...lines) {
        const ipc = channel || window.ipc;
        if (!ipc || typeof ipc.postMessage !== "function") return;
        const text = lines.map((line) => String(line ?? "").replace(/[\r\n]+/g, " ")).join("\n");
        try {
            ipc.postMessage(text);
        } catch (_) {
            // The launcher is going away or the channel is gone; the page carries on.
        }
    }

    function resolve(url) {
        try {
            return new URL(String(url), location.href).href;
        } catch (_) {
            return String(url);
        }
    }

    function game(key) {
        key = String(key);
        let url = null;
        if (own(builtInGames, key)) {
            url = builtInGames[key];
        } else {
            const windows = window.gameWindows;
            const entry = own(windows, key) ? windows[key] : null;
            if (entry != null && typeof entry === "object") url = entry.url;
        }
        if (typeof url !== "string" || url === "") return null;
        return resolve(url);
    }

    function gameName(key) {
        const element = document.getElementById(String(key));
        if (!element) return "";
        return (element.textContent || "").replace(/\s+/g, " ").trim();
    }

    // Runs `action` once the document has been parsed, and again when it has fully
    // loaded, so that panels a portal builds from its own start-up code are found too.
    // Every action here is safe to repeat.
    function whenLoaded(action) {
        if (document.readyState === "loading") {
            document.addEventListener("DOMContentLoaded", action, { once: true });
        } else {
            action();
        }
        if (document.readyState !== "complete") window.addEventListener("load", action, { once: true });
    }

    function element(tag, properties = {}, children = []) {
        const node = document.createElement(tag);
        for (const [name, value] of Object.entries(properties)) {
            if (name === "text") node.textContent = value;
            else if (name in node && name !== "role" && !name.includes("-")) node[name] = value;
            else node.setAttribute(name, value);
        }
        node.append(...children);
        return node;
    }

    function addStyle(id, css) {
        if (document.getElementById(id)) return;
        const style = element("style", { id, text: css });
        (document.head || document.documentElement).appendChild(style);
    }

    // Exposes a name on `window` that the page can neither replace nor delete. A page
    // assigning its own stand-in (as portals do for plain browsers) is ignored quietly.
    function expose(name, value) {
        Object.defineProperty(window, name, {
            get: () => value,
            set: () => {},
            enumerable: false,
            configurable: false,
        });
    }

    const systemFont = 'system-ui, -apple-system, "Segoe UI", Cantarell, Ubuntu, "DejaVu Sans", sans-serif';

    // ---------------------------------------------------------------- starting note

    // Game address → { name, timer, line }, in the order the games were started.
    const starting = new Map();

    const startingCss = `
#nimbo-starting {
    position: fixed; top: 50%; left: 50%; transform: translate(-50%, -50%);
    z-index: 2147483647; pointer-events: none;
    display: block;
    box-sizing: border-box; max-width: calc(100vw - 32px); margin: 0; padding: 16px 22px;
    border-radius: 12px; background: rgba(12, 12, 16, 0.88);
    box-shadow: 0 12px 40px rgba(0, 0, 0, 0.35), 0 2px 8px rgba(0, 0, 0, 0.25);
    color: #fff; font: 600 16px/1.3 ${systemFont};
    text-align: left; letter-spacing: normal; text-transform: none; white-space: nowrap;
    animation: nimbo-starting-in 0.16s ease-out;
}
#nimbo-starting:empty { padding: 0; background: none; box-shadow: none; animation: none; }
#nimbo-starting .nimbo-starting-line {
    display: block; margin: 0; padding: 0;
    overflow: hidden; text-overflow: ellipsis;
}
#nimbo-starting .nimbo-starting-line + .nimbo-starting-line { margin-top: 10px; }
#nimbo-starting .nimbo-starting-ring {
    display: inline-block; vertical-align: -3px; margin-right: 12px;
    box-sizing: border-box; width: 18px; height: 18px; border-radius: 50%;
    border: 3px solid rgba(255, 255, 255, 0.22); border-top-color: #fff;
    animation: nimbo-starting-spin 0.8s linear infinite;
}
@keyframes nimbo-starting-spin { to { transform: rotate(360deg); } }
@keyframes nimbo-starting-in { from { opacity: 0; } to { opacity: 1; } }
html.nimbo-starting, html.nimbo-starting * { cursor: progress !important; }
`;

    // The note is a live region that stays in the page, empty and invisible while nothing
    // starts: screen readers announce a line added to a region they already know, not a
    // region that arrives already holding its text.
    function startingNote() {
        const root = document.documentElement;
        if (!root) return null;
        addStyle("nimbo-starting-style", startingCss);
        let note = document.getElementById("nimbo-starting");
        if (!note) {
            note = element("div", { id: "nimbo-starting", role: "status", "aria-live": "polite" });
            (document.body || root).appendChild(note);
        }
        return note;
    }

    function startingLine(name) {
        return element("div", { className: "nimbo-starting-line" }, [
            element("span", { className: "nimbo-starting-ring", "aria-hidden": "true" }),
            element("span", { text: name ? say(texts.starting, name) : texts.startingUnnamed }),
        ]);
    }

    // Each game keeps its own line: a new game adds one, an ended game takes its own away,
    // so nothing already announced is read again.
    function redrawStarting() {
        const root = document.documentElement;
        if (!root) {
            document.addEventListener("DOMContentLoaded", redrawStarting, { once: true });
            return;
        }
        root.classList.toggle("nimbo-starting", starting.size > 0);
        const note = startingNote();
        const wanted = new Set();
        for (const entry of starting.values()) {
            if (!entry.line || entry.line.dataset.name !== entry.name) {
                const line = startingLine(entry.name);
                line.dataset.name = entry.name;
                if (entry.line && entry.line.parentNode === note) entry.line.replaceWith(line);
                else note.appendChild(line);
                entry.line = line;
            } else if (entry.line.parentNode !== note) {
                note.appendChild(entry.line);
            }
            wanted.add(entry.line);
        }
        for (const child of [...note.children]) if (!wanted.has(child)) child.remove();
    }

    function nimboStarting(url, name, on) {
        url = String(url);
        const entry = starting.get(url);
        if (entry) clearTimeout(entry.timer);
        if (on) {
            const given = name == null ? "" : String(name);
            // If the launcher's word is lost, the note (and the dead Play button) must not
            // outlive the launcher's own time limit for long.
            const timer = setTimeout(() => nimboStarting(url, null, false), startingTimeoutMs);
            starting.set(url, { name: given || (entry ? entry.name : ""), timer, line: entry ? entry.line : null });
        } else {
            starting.delete(url);
        }
        redrawStarting();
    }

    // A page restored from the back-forward cache may show games whose start the launcher
    // has long finished; drop them rather than leave their Play buttons dead.
    window.addEventListener("pageshow", (event) => {
        if (!event.persisted || starting.size === 0) return;
        for (const { timer } of starting.values()) clearTimeout(timer);
        starting.clear();
        redrawStarting();
    });

    function play(url, name, key) {
        if (starting.has(url)) return;
        nimboStarting(url, name, true);
        post("play", url, name, key ?? "");
    }

    // ---------------------------------------------------------------- interop

    const interop = Object.freeze({
        clientVersion: () => interopVersion,
        setGameWindows(windows) {
            const lines = [];
            if (windows != null && typeof windows === "object") {
                for (const key of Object.keys(windows)) {
                    const name = gameName(key);
                    if (name !== "" && game(key) !== null) lines.push(`${key}\t${name}`);
                }
            }
            post("games", ...lines);
        },
        launchGame(key) {
            const url = game(key);
            if (url !== null) play(url, gameName(key), String(key));
        },
        launchIQ(url) {
            play(resolve(url), gameName("iq-button"), "iq");
        },
        launch3D() {
            // The 3D game is a web game: it always opens in the browser.
            const url = game("fw3d");
            if (url !== null) post("open", url);
        },
        openExternalURL(url) {
            post("open", resolve(url));
        },
        clearCookies() {
            post("clear");
        },
        clearCache() {
            post("clear");
        },
        launchUpdateLink() {
            // The launcher is updated with the system's packages, not through the page.
        },
    });
    expose("interop", interop);

    // ---------------------------------------------------------------- settings under the cog

    const settings = [
        {
            id: "nimbo-smooth-motion",
            text: texts.smoothMotion,
            tooltip: null,
            initial: initialSmoothMotion,
            message: "smooth-motion",
        },
        {
            id: "nimbo-auto-scale",
            text: texts.autoScale,
            tooltip: texts.autoScaleTip,
            initial: initialAutoScale,
            message: "auto-scale",
        },
    ];

    function panel() {
        return document.querySelector("#clearOptions .panel-body");
    }

    function addSettings() {
        const body = panel();
        if (!body) return;
        for (const setting of settings) {
            if (document.getElementById(setting.id)) continue;
            const box = element("input", { type: "checkbox", id: setting.id, checked: Boolean(setting.initial) });
            box.style.cssText = "margin: 0 6px 0 0; vertical-align: middle; cursor: pointer;";
            box.addEventListener("change", () => post(setting.message, box.checked ? "on" : "off"));
            const label = element("label", { htmlFor: setting.id }, [box, setting.text]);
            label.style.cssText = "display: block; margin-top: 6px; font-weight: normal; cursor: pointer;";
            // The tooltip shows only on hover; on the box it is also what a screen reader
            // reads as the box's description.
            if (setting.tooltip) {
                label.title = setting.tooltip;
                box.title = setting.tooltip;
            }
            body.appendChild(label);
        }
    }

    function setChecked(id, on) {
        const box = document.getElementById(id);
        if (box) box.checked = Boolean(on);
    }

    // The player may have changed its settings since the page loaded: whenever the cog
    // is used, ask the launcher for the stored values. Capture phase, so that a portal
    // stopping the click's propagation cannot hide it.
    document.addEventListener(
        "click",
        (event) => {
            const cog = document.querySelector("#cog");
            if (cog && event.target instanceof Node && cog.contains(event.target)) {
                post("smooth-motion");
                post("auto-scale");
            }
        },
        true,
    );

    // ---------------------------------------------------------------- report a problem

    function addReportLink() {
        const body = panel();
        if (!body || document.getElementById("nimbo-report-open")) return;
        const link = element("a", { id: "nimbo-report-open", href: "#", text: texts.report });
        link.style.cssText = "display: block; margin-top: 8px; cursor: pointer;";
        link.addEventListener("click", (event) => {
            event.preventDefault();
            openReport(null, link);
        });
        body.appendChild(link);
    }

    whenLoaded(() => {
        startingNote();
        addSettings();
        addReportLink();
    });

    const descriptionLimit = 1000;
    const characterLimit = 100;

    const reportCss = `
#nimbo-report-backdrop {
    position: fixed; inset: 0; z-index: 2147483647;
    display: flex; align-items: center; justify-content: center;
    margin: 0; padding: 0; background: rgba(0, 0, 0, 0.55); outline: none;
    animation: nimbo-report-fade 0.14s ease-out;
}
#nimbo-report {
    box-sizing: border-box; width: 440px; max-width: calc(100vw - 32px); max-height: 94vh; overflow: auto;
    margin: 0; padding: 22px 24px 20px; border-radius: 12px;
    background: rgba(16, 16, 21, 0.97); color: #fff; color-scheme: dark;
    box-shadow: 0 24px 64px rgba(0, 0, 0, 0.5), 0 0 0 1px rgba(255, 255, 255, 0.06);
    font: 400 14px/1.4 ${systemFont}; text-align: left; letter-spacing: normal; text-transform: none;
    animation: nimbo-report-rise 0.16s ease-out;
}
#nimbo-report * { box-sizing: border-box; font-family: inherit; letter-spacing: normal; text-transform: none; }
#nimbo-report h2 { margin: 0 0 6px; padding: 0; font-size: 19px; font-weight: 600; line-height: 1.3; color: #fff; }
#nimbo-report .nimbo-report-label {
    display: block; margin: 14px 0 6px; padding: 0; font-size: 13px; font-weight: 600; color: rgba(255, 255, 255, 0.92);
}
#nimbo-report select, #nimbo-report textarea, #nimbo-report input {
    display: block; width: 100%; margin: 0; padding: 8px 10px; min-height: 0;
    border: 1px solid rgba(255, 255, 255, 0.4); border-radius: 8px; outline: none; box-shadow: none;
    background: #23232c; color: #fff; font-size: 14px; line-height: 1.35;
}
#nimbo-report select:focus, #nimbo-report textarea:focus, #nimbo-report input:focus {
    border-color: #2f7de1; box-shadow: 0 0 0 3px rgba(47, 125, 225, 0.3);
}
#nimbo-report textarea::placeholder, #nimbo-report input::placeholder { color: rgba(255, 255, 255, 0.6); }
#nimbo-report .nimbo-report-select { position: relative; }
#nimbo-report .nimbo-report-select select {
    -webkit-appearance: none; appearance: none; padding-right: 32px; cursor: pointer; height: auto;
}
#nimbo-report .nimbo-report-select::after {
    content: ""; position: absolute; right: 13px; top: 50%; margin-top: -2px; pointer-events: none;
    border-left: 5px solid transparent; border-right: 5px solid transparent; border-top: 6px solid #fff;
}
#nimbo-report select:disabled { opacity: 0.6; cursor: default; }
#nimbo-report textarea { height: 96px; resize: vertical; }
#nimbo-report .nimbo-report-note { margin: 6px 0 0; padding: 0; font-size: 12px; line-height: 1.4; opacity: 0.7; }
#nimbo-report .nimbo-report-count { text-align: right; }
#nimbo-report details { margin: 14px 0 0; padding: 0; }
#nimbo-report summary {
    display: list-item; cursor: pointer; font-size: 13px; font-weight: 600; color: rgba(255, 255, 255, 0.92);
    outline: none;
}
#nimbo-report summary:focus-visible { text-decoration: underline; }
#nimbo-report pre {
    margin: 8px 0 0; padding: 10px 12px; max-height: 160px; overflow: auto;
    border: 1px solid rgba(255, 255, 255, 0.1); border-radius: 8px; background: #1b1b22;
    color: rgba(255, 255, 255, 0.88); font: 11px/1.45 ui-monospace, "DejaVu Sans Mono", "Liberation Mono", monospace;
    white-space: pre-wrap; overflow-wrap: anywhere;
}
#nimbo-report pre:empty::before { content: attr(data-empty); font-family: ${systemFont}; opacity: 0.6; }
#nimbo-report-status {
    margin: 14px 0 0; padding: 8px 10px; border-radius: 8px; font-size: 13px;
    background: rgba(255, 255, 255, 0.07);
}
#nimbo-report-status:empty { margin: 0; padding: 0; background: none; }
#nimbo-report-status.nimbo-report-good { background: rgba(52, 168, 83, 0.2); color: #b8f0c8; }
#nimbo-report-status.nimbo-report-bad { background: rgba(229, 72, 77, 0.18); color: #ffc9c9; }
#nimbo-report .nimbo-report-buttons { display: flex; justify-content: flex-end; gap: 8px; margin: 16px 0 0; }
#nimbo-report button {
    margin: 0; padding: 8px 18px; min-width: 84px; border: 1px solid rgba(255, 255, 255, 0.16); border-radius: 8px;
    background: rgba(255, 255, 255, 0.08); color: #fff; font-size: 14px; font-weight: 500; line-height: 1.2;
    cursor: pointer; box-shadow: none; text-shadow: none;
}
#nimbo-report button:hover { background: rgba(255, 255, 255, 0.14); }
#nimbo-report button:focus-visible { outline: 2px solid #6ea8f5; outline-offset: 2px; }
#nimbo-report #nimbo-report-send { background: #2563c9; border-color: #2563c9; font-weight: 600; }
#nimbo-report #nimbo-report-send:hover { background: #2a6acf; }
#nimbo-report button:disabled, #nimbo-report #nimbo-report-send:disabled { opacity: 0.45; cursor: default; }
#nimbo-report button:disabled:hover { background: rgba(255, 255, 255, 0.08); }
#nimbo-report #nimbo-report-send:disabled:hover { background: #2563c9; }
@keyframes nimbo-report-fade { from { opacity: 0; } to { opacity: 1; } }
@keyframes nimbo-report-rise { from { transform: translateY(8px); opacity: 0; } to { transform: none; opacity: 1; } }
`;

    // The open form, or null.
    let report = null;

    function reportGames() {
        const keys = Object.keys(builtInGames || {});
        const windows = window.gameWindows;
        if (windows != null && typeof windows === "object") {
            for (const key of Object.keys(windows)) if (!keys.includes(key)) keys.push(key);
        }
        return keys.filter((key) => game(key) !== null).map((key) => [key, gameName(key) || key]);
    }

    function labelled(text, forId) {
        return element("label", { className: "nimbo-report-label", htmlFor: forId, text });
    }

    function selectBox(select) {
        return element("div", { className: "nimbo-report-select" }, [select]);
    }

    // The controls Tab moves between, in the form's order.
    function tabStops(box) {
        return [...box.querySelectorAll("select, textarea, input, summary, button")].filter(
            (node) => !node.disabled && node.getClientRects().length > 0,
        );
    }

    // The open form's own keys. Listened to on the window in the capture phase from the
    // start, before the page can listen to anything, so that no handler of the page's
    // runs before the form's.
    let modalKeys = null;
    for (const type of ["keydown", "keypress", "keyup"]) {
        window.addEventListener(type, (event) => modalKeys?.(event), true);
    }
    // This WebKit names Shift+Tab's key "Unidentified"; its code is still Tab.
    const isTab = (event) => event.key === "Tab" || event.code === "Tab";
    const isEscape = (event) => event.key === "Escape";

    // Whether a control is still there to hold the focus: in the page and shown.
    function canHoldFocus(node) {
        return (
            node instanceof HTMLElement &&
            node.isConnected &&
            node !== document.body &&
            node.getClientRects().length > 0
        );
    }

    // Focus goes back where the form was opened from, or to the settings button when
    // that has gone (its panel closed, or the launcher opened the form).
    function focusBack(opener) {
        if (canHoldFocus(opener)) {
            opener.focus();
            if (document.activeElement === opener) return;
        }
        const cog = document.querySelector("#cog");
        if (cog instanceof HTMLElement) cog.focus();
    }

    // The page's own handlers of the event that closed the form run after it (a click
    // outside the portal's panel closes that panel, the opener with it): once they have,
    // a focus left on nothing goes back again.
    function focusBackAfterThePage(opener) {
        focusBack(opener);
        setTimeout(() => {
            const now = document.activeElement;
            if (now === null || now === document.body || !canHoldFocus(now)) focusBack(opener);
        }, 0);
    }

    function openReport(key, opener = document.activeElement) {
        if (report !== null && report.backdrop.isConnected) return;
        addStyle("nimbo-report-style", reportCss);

        const games = reportGames();
        const gameSelect = element("select", { id: "nimbo-report-game" });
        for (const [gameKey, name] of games) gameSelect.append(element("option", { value: gameKey, text: name }));
        if (games.length === 0) {
            gameSelect.append(element("option", { value: "", text: texts.noGames }));
            gameSelect.disabled = true;
        } else if (key != null && games.some(([gameKey]) => gameKey === String(key))) {
            gameSelect.value = String(key);
        }

        const reasonSelect = element("select", { id: "nimbo-report-reason" });
        for (const [reasonKey, label] of reportReasons) {
            reasonSelect.append(element("option", { value: reasonKey, text: label }));
        }

        const text = element("textarea", {
            id: "nimbo-report-text",
            maxLength: descriptionLimit,
            placeholder: texts.descriptionPlaceholder,
        });
        // The count and "(needed for Other)" are read with the field, as its description.
        const count = element("div", { id: "nimbo-report-count", className: "nimbo-report-note nimbo-report-count" });
        text.setAttribute("aria-describedby", count.id);
        const character = element("input", {
            type: "text",
            id: "nimbo-report-character",
            maxLength: characterLimit,
            autocomplete: "off",
            spellcheck: false,
        });
        const preview = element("pre", { "data-empty": texts.asking });
        const summary = element("summary", { text: texts.whatsSent, role: "button", "aria-expanded": "false" });
        const details = element("details", {}, [summary, preview]);
        // Present, empty, from the start, so that each message added later is announced.
        const status = element("div", { id: "nimbo-report-status", role: "status", "aria-live": "polite" });
        const note = element("p", {
            className: "nimbo-report-note",
            text: texts.reportNote,
        });
        const cancel = element("button", { type: "button", id: "nimbo-report-cancel", text: texts.cancel });
        const send = element("button", { type: "button", id: "nimbo-report-send", text: texts.send });

        const box = element("div", { id: "nimbo-report", role: "dialog", "aria-modal": "true" }, [
            element("h2", { id: "nimbo-report-heading", text: texts.report }),
            labelled(texts.whichGame, "nimbo-report-game"),
            selectBox(gameSelect),
            labelled(texts.whatWentWrong, "nimbo-report-reason"),
            selectBox(reasonSelect),
            labelled(texts.describe, "nimbo-report-text"),
            text,
            count,
            labelled(texts.character, "nimbo-report-character"),
            character,
            details,
            status,
            note,
            element("div", { className: "nimbo-report-buttons" }, [cancel, send]),
        ]);
        box.setAttribute("aria-labelledby", "nimbo-report-heading");
        // Focusable, so that a click on the dim area keeps the focus (and Escape) in the form.
        const backdrop = element("div", { id: "nimbo-report-backdrop", tabIndex: -1 }, [box]);

        report = {
            backdrop,
            hasGames: games.length > 0,
            sending: false,
            done: false,
            // The fields of the last preview answer that matched the form, or null.
            fields: null,
            chosen: () => ({ game: gameSelect.value, reason: reasonSelect.value }),
            update() {
                const other = reasonSelect.value === "other";
                count.textContent = say(other ? texts.countForOther : texts.count, text.value.length, descriptionLimit);
                text.required = other;
                const sendHadFocus = document.activeElement === send;
                send.disabled = this.sending || this.done || !this.hasGames || (other && text.value.trim() === "");
                // Focus on a button that turns off would be lost to the page.
                if (sendHadFocus && send.disabled) cancel.focus();
                this.showFields();
            },
            showFields() {
                if (this.fields === null) return;
                const blocks = this.fields.map(([name, value]) => {
                    if (name === "problemDesc") value = text.value;
                    else if (name === "gamechar") value = character.value;
                    return `${name}: ${value ?? ""}`;
                });
                preview.textContent = blocks.join("\n\n");
            },
            askPreview() {
                this.fields = null;
                preview.textContent = "";
                if (!this.hasGames) {
                    preview.setAttribute("data-empty", texts.noGameToReport);
                    return;
                }
                preview.setAttribute("data-empty", texts.asking);
                post("report-preview", JSON.stringify(this.chosen()));
            },
            setStatus(message, tone) {
                // A new child each time: a text changed in place is not announced.
                status.replaceChildren(element("div", { text: message }));
                status.className = tone ? `nimbo-report-${tone}` : "";
            },
            finish(result) {
                this.sending = false;
                const outcome = result != null && typeof result === "object" ? result : {};
                if (outcome.status === "sent") {
                    this.done = true;
                    const id = outcome.id;
                    const hasId = id != null && id !== "";
                    this.setStatus(hasId ? say(texts.sentWithId, id) : texts.sent, "good");
                    cancel.textContent = texts.close;
                } else if (outcome.status === "wait") {
                    this.setStatus(texts.wait, null);
                } else if (outcome.status === "busy") {
                    this.setStatus(texts.busy, null);
                } else {
                    const message =
                        typeof outcome.message === "string" && outcome.message !== "" ? outcome.message : texts.unknownError;
                    this.setStatus(say(texts.failed, message), "bad");
                }
                this.update();
            },
            close() {
                backdrop.remove();
                detach();
                if (report === this) report = null;
                focusBackAfterThePage(opener);
            },
        };
        const form = report;

        // The form is modal: while it is open, its keys are its own. Tab and Shift+Tab go
        // round its controls and Escape closes it wherever the focus is; the page's own
        // handlers get neither, down to the release of the Escape that closed it.
        const releaseOfClosingEscape = (event) => {
            if (event.type !== "keyup" || !isEscape(event)) return;
            event.stopImmediatePropagation();
            if (modalKeys === releaseOfClosingEscape) modalKeys = null;
        };
        const onKey = (event) => {
            if (!backdrop.isConnected) return detach();
            const escape = isEscape(event);
            const tab = isTab(event);
            if (!escape && !tab) return;
            event.stopImmediatePropagation();
            if (event.type !== "keydown") return;
            if (escape) {
                event.preventDefault();
                form.close();
                modalKeys = releaseOfClosingEscape;
                return;
            }
            if (event.altKey || event.ctrlKey || event.metaKey) return;
            const stops = tabStops(box);
            if (stops.length === 0) return;
            const at = stops.indexOf(document.activeElement);
            const first = stops[0];
            const last = stops[stops.length - 1];
            let next = null;
            if (at === -1) next = event.shiftKey ? last : first;
            else if (event.shiftKey && at === 0) next = last;
            else if (!event.shiftKey && at === stops.length - 1) next = first;
            if (next === null) return;
            event.preventDefault();
            next.focus();
        };
        // Focus that lands outside the form anyway (the page's own code) comes back to it.
        const onFocus = (event) => {
            if (!backdrop.isConnected) return detach();
            if (event.target instanceof Node && backdrop.contains(event.target)) return;
            const stops = tabStops(box);
            if (stops.length > 0) stops[0].focus();
        };
        // A form the page itself removed lets go of the page's keys and focus.
        function detach() {
            if (modalKeys === onKey) modalKeys = null;
            document.removeEventListener("focusin", onFocus, true);
        }
        modalKeys = onKey;
        document.addEventListener("focusin", onFocus, true);

        const onChoice = () => {
            form.update();
            if (details.open) form.askPreview();
        };
        gameSelect.addEventListener("change", onChoice);
        reasonSelect.addEventListener("change", onChoice);
        text.addEventListener("input", () => form.update());
        character.addEventListener("input", () => form.showFields());
        details.addEventListener("toggle", () => {
            summary.setAttribute("aria-expanded", String(details.open));
            if (details.open) form.askPreview();
        });
        cancel.addEventListener("click", () => form.close());
        send.addEventListener("click", () => {
            if (send.disabled) return;
            form.sending = true;
            form.setStatus(texts.sending, null);
            form.update();
            post(
                "report",
                JSON.stringify({
                    game: gameSelect.value,
                    reason: reasonSelect.value,
                    description: text.value,
                    gamechar: character.value,
                }),
            );
        });

        (document.body || document.documentElement).appendChild(backdrop);
        form.update();
        text.focus();
    }

    // ---------------------------------------------------------------- launcher callbacks

    expose("nimboStarting", nimboStarting);
    expose("nimboSmoothMotion", (on) => setChecked("nimbo-smooth-motion", on));
    expose("nimboAutoScale", (on) => setChecked("nimbo-auto-scale", on));
    expose("nimboReport", (key) => openReport(key == null ? null : String(key)));
    expose("nimboReportDone", (result) => {
        if (report !== null && report.backdrop.isConnected) report.finish(result);
    });
    expose("nimboReportPreview", (answer) => {
        if (report === null || !report.backdrop.isConnected || answer == null || typeof answer !== "object") return;
        const { game: chosenGame, reason: chosenReason } = report.chosen();
        if (answer.game !== chosenGame || answer.reason !== chosenReason) return;
        if (!Array.isArray(answer.fields)) return;
        report.fields = answer.fields.filter((pair) => Array.isArray(pair) && pair.length >= 2);
        report.showFields();
    });
})();
