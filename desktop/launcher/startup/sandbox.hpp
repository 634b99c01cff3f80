#pragma once

// WebKit's sandbox for the web process: the page (the portal, the access gateway's login
// page, whatever they load) runs under bubblewrap, with the player's files out of its view
// and its D-Bus behind a filtering proxy. WebKit turns it on only when asked, and when it
// then cannot start it, it ends the whole program at the first web process. So start-up
// asks bubblewrap itself first, the way WebKit will, and turns the sandbox on only when that
// worked; otherwise the launcher runs without it and says so in one line with the fix. The
// doctor tells the same from the same rule, so it lives apart from the toolkit.
//
// WebKit runs these two programs by their fixed paths, never from PATH.

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>

namespace sandbox {

inline constexpr std::string_view bwrap_path = "/usr/bin/bwrap";
inline constexpr std::string_view dbus_proxy_path = "/usr/bin/xdg-dbus-proxy";
// WebKit's own switch: set to anything but "0", it keeps the sandbox off whatever we ask.
inline constexpr std::string_view disable_variable = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

// What start-up found out about this machine before its first web process.
struct Findings {
    std::optional<std::string> disable_value;  // the value of WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS
    bool bwrap = true;                         // /usr/bin/bwrap is an executable file
    bool dbus_proxy = true;                    // /usr/bin/xdg-dbus-proxy is an executable file
    // What bubblewrap said when it could not make a sandbox's namespaces and mounts; none
    // when it could.
    std::optional<std::string> refusal;
};

enum class Reason { none, turned_off, bwrap_missing, dbus_proxy_missing, refused };

struct Decision {
    bool on = false;
    Reason reason = Reason::none;
    std::string why;  // when off: what was found, one clause
    std::string fix;  // when off: what to do, one sentence
};

Decision decide(const Findings& findings);

// The one line start-up writes to standard error and launcher.log when the sandbox is off.
std::string off_line(const Decision& decision);

// bubblewrap's answer to a trial sandbox, asked early and read late: start-up starts it
// before it makes its window and reads it just before the first web process, and the
// trial runs on a thread of its own ("sandbox probe") meanwhile, so that neither starting
// bubblewrap nor waiting for it holds up the toolkit's start.
class Probe {
public:
    // Reads the variable and looks for the two programs; starts the trial only when
    // neither already decides.
    static Probe start();
    // Waits for the trial, once; later calls give the same findings.
    Findings finish();

private:
    Findings findings_;
    std::future<std::optional<std::string>> trial_;  // bubblewrap's refusal, if any
};

// What the sandbox needs beyond WebKit's own rules, read-only: the AppImage's mounted
// image (APPDIR), from which WebKit starts its processes when it comes in the image. Only
// an absolute path to an existing folder, and never the root folder, which WebKit refuses.
std::optional<std::filesystem::path> image_folder(const std::optional<std::string>& appdir);

// The compositor's socket, when the web process must be shown it beyond WebKit's own rules:
// WebKit looks for the socket in the runtime folder under WAYLAND_DISPLAY's name, which
// misses a WAYLAND_DISPLAY that is an absolute path (as Wayland allows). Without the
// socket the web process can't draw and ends as it starts, and WebKit then ends the
// launcher. Only an absolute path to something that exists.
std::optional<std::filesystem::path> wayland_socket(const std::optional<std::string>& wayland_display);

}  // namespace sandbox
