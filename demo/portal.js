// The demo portal's own behaviour. Inside the launcher, `window.interop` is there and
// Play hands the game to it; in a plain browser the buttons simply open the game pages.
(function () {
  "use strict";

  // Game key -> its page. Absolute addresses on this same server, whatever port it got.
  var pages = { brm: "games/brackenmoor/", gx: "games/gearhollow/", mx: "games/mirewisp/", sx: "games/stormlance/" };
  window.gameWindows = {};
  Object.keys(pages).forEach(function (key) {
    window.gameWindows[key] = { url: new URL(pages[key], location.href).href, width: 960, height: 640 };
  });

  function launcher() {
    return window.interop || null;
  }

  document.querySelectorAll("button.play[data-key]").forEach(function (button) {
    button.addEventListener("click", function () {
      var key = button.getAttribute("data-key");
      if (launcher()) launcher().launchGame(key);
      else location.href = window.gameWindows[key].url;
    });
  });

  var iq = document.getElementById("iq-button");
  iq.addEventListener("click", function () {
    var url = iq.getAttribute("data-url");
    if (launcher()) launcher().launchIQ(url);
    else location.href = url;
  });

  // Links out of the portal open in the desktop's browser when run inside the launcher.
  document.querySelectorAll("a[data-external]").forEach(function (link) {
    link.addEventListener("click", function (event) {
      if (!launcher()) return;
      event.preventDefault();
      launcher().openExternalURL(link.href);
    });
  });

  // The cog's settings panel.
  var cog = document.getElementById("cog");
  var panel = document.getElementById("clearOptions");
  function showPanel(open) {
    panel.hidden = !open;
    cog.setAttribute("aria-expanded", String(open));
    cog.classList.toggle("open", open);
  }
  cog.addEventListener("click", function (event) {
    event.stopPropagation();
    showPanel(panel.hidden);
  });
  document.addEventListener("click", function (event) {
    if (!panel.hidden && !panel.contains(event.target)) showPanel(false);
  });
  document.addEventListener("keydown", function (event) {
    if (event.key === "Escape" && !panel.hidden) showPanel(false);
  });

  var clear = document.getElementById("clear-cache");
  var clearLabel = clear.querySelector(".label");
  clear.addEventListener("click", function () {
    if (launcher()) launcher().clearCache();
    clear.classList.add("done");
    clearLabel.textContent = "Cache cleared";
    setTimeout(function () {
      clear.classList.remove("done");
      clearLabel.textContent = "Clear Cache";
    }, 2000);
  });

  if (launcher()) {
    var badge = document.getElementById("launcher-badge");
    badge.textContent = "Launcher v" + launcher().clientVersion();
    badge.hidden = false;
    launcher().setGameWindows(window.gameWindows);
  }
})();
