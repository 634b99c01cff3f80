/*
 * Examines what the launcher depends on in its surroundings and reports each area as a Check with
 * a status, a finding and, when something is amiss, a hint. run_checks calls the checks one after
 * another, and each returns its result instead of stopping the run. Many of them ask the
 * launcher's own functions for paths, decisions and message texts, so a finding tells what the
 * launcher itself would do or show. Areas with several findings, such as folders and reports,
 * gather them in Parts, which folds them into one Check. The display and sandbox checks keep
 * looking apart from judging: the functions ending in _from take what was found and word the
 * result.
 */
#include "doctor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/xdg.hpp"
#include "gtk/shell.hpp"
#include "http/http.hpp"
#include "launcher/core/app.hpp"
#include "launcher/core/log.hpp"
#include "launcher/desktop_integration/desktop_integration.hpp"
#include "launcher/play/play.hpp"
#include "launcher/play/players.hpp"
#include "launcher/play/starting_files.hpp"
#include "launcher/settings/preferences.hpp"
#include "launcher/startup/player_location.hpp"
#include "launcher/startup/single_instance.hpp"
#include "reports/folder.hpp"
#include "reports/iso_time.hpp"
#include "reports/send.hpp"
#include "reports/session.hpp"
#include "tray/tray.hpp"
#include "url/url.hpp"
#include "webview/web_view.hpp"

namespace doctor {
namespace {

namespace fs = std::filesystem;

Check ok(std::string name, std::string finding) { return {std::move(name), Status::ok, std::move(finding), {}}; }

Check warn(std::string name, std::string finding, std::string hint) {
    return {std::move(name), Status::warn, std::move(finding), std::move(hint)};
}

Check fail(std::string name, std::string finding, std::string hint) {
    return {std::move(name), Status::fail, std::move(finding), std::move(hint)};
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string errno_text(int error) { return std::strerror(error); }

// Follows links and asks for a regular file first, because a folder with search permission would
// pass the X_OK test as well. AT_EACCESS tests with the effective user and group, the ones that
// count when a program is started.
bool executable_file(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

// Callers pass a mode from stat, which follows links, so a link needs no case of its own.
std::string kind_of(mode_t mode) {
    if (S_ISREG(mode)) return "a file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "an odd kind of file";
}

// "12 minutes", "3 hours": how long ago something was, for people.
std::string age_text(std::chrono::seconds age) {
    const auto seconds = age.count();
    // A larger unit takes over only once there are two of it, so minutes, hours and days never
    // need a singular: 119 gives "119 seconds", 120 gives "2 minutes" and 7200 gives "2 hours".
    // Remainders are dropped, so 179 is still "2 minutes".
    if (seconds < 120) return std::to_string(seconds) + " seconds";
    if (seconds < 2 * 3600) return std::to_string(seconds / 60) + " minutes";
    if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + " hours";
    return std::to_string(seconds / 86400) + " days";
}

// Keeps an unset variable apart from one set to nothing, which the display finding shows as
// "DISPLAY unset" and "DISPLAY=".
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// Several findings folded into one check: the worst status wins, and the hint is the
// first one of that status.
struct Parts {
    Status status = Status::ok;
    std::vector<std::string> findings;
    std::optional<std::string> hint;

    void add(Status part_status, std::string finding, std::optional<std::string> part_hint = std::nullopt) {
        // This needs the Status values to rise from ok through warn to fail. The comparison is
        // strict, so a second warn keeps the first one's hint, while a later fail replaces both
        // the status and the hint. Findings are kept whatever their status, in the order they were
        // added.
        if (part_status > status) {
            status = part_status;
            hint = std::move(part_hint);
        }
        findings.push_back(std::move(finding));
    }

    Check check(std::string name) const {
        std::string joined;
        for (const auto& finding : findings) {
            if (!joined.empty()) joined += "; ";
            joined += finding;
        }
        return {std::move(name), status, std::move(joined), status == Status::ok ? std::nullopt : hint};
    }
};

// ---------------------------------------------------------------- folders

// Whether the launcher can use `folder`: it exists and is writable, or its nearest
// existing ancestor is a writable folder, in which the launcher makes it when needed.
void judge_folder(Parts& parts, const std::string& what, const std::optional<fs::path>& folder,
                  const std::string& variable_name) {
    if (!folder) {
        parts.add(Status::warn, "no " + what + " folder (neither HOME nor " + variable_name + " names one)",
                  "Set HOME, or " + variable_name + ": without it the launcher quietly does without those files.");
        return;
    }
    fs::path at = *folder;
    bool exists_already = true;
    struct stat info {};
    // Climbs to the nearest ancestor that exists: when ~/.config/a/b and ~/.config/a are missing,
    // `at` ends as ~/.config. Only ENOENT lets it climb; any other error, such as EACCES, says
    // nothing about whether the folder exists and ends the search. The parent tests stop the loop
    // at the root, which is its own parent, and at the last part of a relative path.
    while (::stat(at.c_str(), &info) != 0) {
        if (errno != ENOENT || !at.has_parent_path() || at.parent_path() == at) {
            parts.add(Status::fail, what + " " + folder->string() + " can't be looked at: " + errno_text(errno),
                      "Give yourself access to " + at.string() + ".");
            return;
        }
        exists_already = false;
        at = at.parent_path();
    }
    if (!S_ISDIR(info.st_mode)) {
        parts.add(Status::fail,
                  what + " " + folder->string() + " can't be used: " + at.string() + " is " + kind_of(info.st_mode) +
                      ", not a folder",
                  "Move " + at.string() + " aside so that the launcher can make its folder there.");
        return;
    }
    // Making an entry in a folder takes both write and search permission, so W_OK alone would not
    // be enough.
    if (::faccessat(AT_FDCWD, at.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        // Saved at once, since building the strings below may change errno.
        const int error = errno;
        parts.add(Status::fail,
                  what + " " + folder->string() + (exists_already ? " is not writable: " : " can't be made: ") +
                      at.string() + ": " + errno_text(error),
                  "Give yourself write access to " + at.string() + ".");
        return;
    }
    parts.add(Status::ok, what + " " + folder->string() + (exists_already ? " writable" : " can be made"));
}

// Adds only ok findings, so the log never worsens the folders check.
void judge_log(Parts& parts) {
    const auto file = log_file();
    if (!file) return;  // the cache folder's own finding says why
    struct stat info {};
    if (::stat(file->c_str(), &info) != 0) {
        parts.add(Status::ok, "no launcher.log yet");
        return;
    }
    const auto size = std::uintmax_t(info.st_size);
    // Rounds up, so a file of 1 byte shows as 1 KiB and one of 1025 bytes as 2 KiB. The comparison
    // with the limit below uses the exact bytes, not these rounded figures.
    const auto kib = [](std::uintmax_t bytes) { return std::to_string((bytes + 1023) / 1024) + " KiB"; };
    std::string finding = "launcher.log " + kib(size) + " of its " + kib(log_format::size_limit);
    if (size > log_format::size_limit) finding += ", so the next line starts it over";
    parts.add(Status::ok, std::move(finding));
}

void judge_starting_files(Parts& parts) {
    const auto folder = starting_files::folder();
    if (!folder) return;
    std::error_code error;
    fs::directory_iterator entries(*folder, error);
    if (error) {
        // A folder that isn't there simply means nothing has been left in it; only other errors
        // deserve a warning.
        if (error == std::errc::no_such_file_or_directory) {
            parts.add(Status::ok, "no starting files");
        } else {
            parts.add(Status::warn, "can't list " + folder->string() + ": " + error.message(),
                      "Give yourself access to " + folder->string() + ".");
        }
        return;
    }
    const auto now = fs::file_time_type::clock::now();
    std::size_t stale = 0, fresh = 0;
    // Starting from now lets the first stale file, which is older, take its place through
    // std::min.
    fs::file_time_type oldest = now;
    for (const auto& entry : entries) {
        std::error_code ignored;
        const auto modified = fs::last_write_time(entry.path(), ignored);
        // A file can vanish between the listing and this call, for example when a game has just
        // finished starting, so one that can't be read is left out of both counts.
        if (ignored) continue;
        if (starting_files::is_stale(modified, now)) {
            ++stale;
            oldest = std::min(oldest, modified);
        } else {
            ++fresh;
        }
    }
    // Stale files take precedence: with two stale and one fresh, only the two left behind are
    // reported. The age comes from the oldest of them.
    if (stale > 0) {
        const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - oldest);
        parts.add(Status::warn,
                  std::to_string(stale) + " starting file" + (stale == 1 ? "" : "s") + " left behind in " +
                      folder->string() + " (the oldest " + age_text(age) + " old)",
                  "The next Play sweeps them. If they come back after every Play, the player ends or hangs before "
                  "its window shows.");
    } else if (fresh > 0) {
        parts.add(Status::ok, std::to_string(fresh) + " game" + (fresh == 1 ? "" : "s") + " starting right now");
    } else {
        parts.add(Status::ok, "no starting files");
    }
}

// ---------------------------------------------------------------- preferences

std::string on_off(bool on) { return on ? "on" : "off"; }

// Shared by the three states in which the file exists but can't be used. It warns that saving from
// the launcher gets rid of the problem at the cost of the file's other settings.
const std::string replace_hint =
    "Saving Smooth Motion or Lower resolution when slow in the launcher replaces the file with one holding only "
    "that setting; the player's other settings in it are lost.";

}  // namespace

// ---------------------------------------------------------------- player

std::optional<fs::path> find_launcher(const fs::path& tool, std::string_view search_path) {
    static const std::string name = LAUNCHER_FILE_NAME;
    std::vector<fs::path> candidates;
    // The tool's own folder comes before PATH, so a launcher installed beside the tool wins over
    // another one on PATH. A bare program name has no parent folder and adds no candidate here.
    if (tool.has_parent_path()) candidates.push_back(tool.parent_path() / name);
    // The <= lets the loop run once more when start equals the size, so a trailing colon still
    // yields its empty entry: "/a:" gives "/a" and then the current folder. An empty search path
    // gives the current folder alone.
    for (std::size_t start = 0; start <= search_path.size();) {
        auto end = search_path.find(':', start);
        if (end == std::string_view::npos) end = search_path.size();
        const std::string_view entry = search_path.substr(start, end - start);
        // An empty entry is the current folder, as for the shell.
        candidates.push_back(fs::path(entry.empty() ? "." : std::string(entry)) / name);
        start = end + 1;
    }
    for (const auto& candidate : candidates) {
        if (!executable_file(candidate)) continue;
        // The running launcher knows itself by its real path, links resolved.
        std::error_code error;
        auto real = fs::canonical(candidate, error);
        // If the links can't be resolved, the absolute path is used instead, so the caller still
        // gets a launcher to work with.
        return error ? fs::absolute(candidate, error) : real;
    }
    return std::nullopt;
}

// Finds the launcher first, because the player is expected beside the launcher's real path and not
// beside this tool. The tests then go from missing, through the wrong kind of file, to not
// executable, and each failure quotes the message Play would show for it.
Check player_check(const Setup& setup) {
    const std::string name = "player";
    const auto launcher = find_launcher(setup.tool, setup.search_path);
    if (!launcher) {
        return fail(name,
                    std::string("Couldn't find ") + LAUNCHER_FILE_NAME + " beside this tool (" +
                        setup.tool.parent_path().string() + ") or on PATH, so where it looks for " + player_file_name +
                        " is unknown",
                    "Run the tool that came with the launcher, or put the launcher's folder on PATH.");
    }
    const fs::path expected = launcher->parent_path() / player_file_name;
    const std::string shows = "Play would show " + in_quotes(players::missing_message);
    const auto player = player_path_beside(*launcher);
    if (!player) {
        // Tells a broken link from a plain absence, since the two need different remedies. lstat
        // looks at the link itself, where stat would follow it to the missing target and fail.
        struct stat link {};
        if (::lstat(expected.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            std::error_code error;
            const auto target = fs::read_symlink(expected, error);
            return fail(name,
                        expected.string() + " is a link to " + target.string() + ", which does not exist: " + shows,
                        "Point the link at the installed player, or reinstall the launcher with its player.");
        }
        return fail(name,
                    "There is no " + std::string(player_file_name) + " beside " + launcher->string() + ": " + shows,
                    "Install the player so that " + expected.string() + " exists.");
    }
    struct stat info {};
    // Must come before the permission test below, which a folder with search permission would
    // pass.
    if (::stat(player->c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        // What starting it gives: exec refuses anything but a regular file with EACCES.
        return fail(name,
                    player->string() + " is " + kind_of(info.st_mode) + ": Play would show " +
                        in_quotes(players::start_failure_message(EACCES)),
                    "Replace it with the player program itself.");
    }
    if (::faccessat(AT_FDCWD, player->c_str(), X_OK, AT_EACCESS) != 0) {
        const int error = errno;
        return fail(
            name,
            player->string() + " can't be started: Play would show " + in_quotes(players::start_failure_message(error)),
            "Make it executable: chmod +x " + player->string());
    }
    return ok(name, player->string() + " is an executable file beside the launcher " + launcher->string());
}

// ---------------------------------------------------------------- display

Check display_check_from(const Result<std::string>& opened, const RendererEnvironment& environment) {
    const std::string name = "display";
    if (!opened) {
        const auto shown = [](const char* variable_name) {
            const auto value = variable(variable_name);
            return std::string(variable_name) + (value ? "=" + *value : " unset");
        };
        return fail(name,
                    "GTK can't open a display (" + shown("DISPLAY") + ", " + shown("WAYLAND_DISPLAY") +
                        "): the launcher would print " +
                        in_quotes(std::string(app::display_name) + ": " + opened.error()) + " and exit with 1",
                    "Start the launcher in a desktop session, where DISPLAY or WAYLAND_DISPLAY is set.");
    }
    std::string finding = opened.value() + "; ";
    // The order of the branches matters. A variable that is already set settles the question
    // whatever its value, then comes a reason that start-up would print, and last the lack of a
    // render node, which it handles silently.
    if (environment.disable_dmabuf_renderer) {
        finding += "WEBKIT_DISABLE_DMABUF_RENDERER=" + *environment.disable_dmabuf_renderer +
                   " is set already, so start-up leaves the renderer as it is";
    } else if (const auto reason = dmabuf_off_reason(environment)) {
        finding +=
            "start-up would print " + in_quotes(dmabuf_off_line(*reason)) + " and set WEBKIT_DISABLE_DMABUF_RENDERER=1";
    } else if (dmabuf_off_without_gpu(environment)) {
        finding +=
            "no GPU render node (/dev/dri/renderD*) to use, so start-up sets WEBKIT_DISABLE_DMABUF_RENDERER=1 and "
            "prints nothing";
    } else {
        finding += "start-up keeps WebKit's DMA-BUF renderer and prints nothing";
    }
    return ok(name, std::move(finding));
}

// Opens the display and leaves the wording to display_check_from. The variable is set before GTK
// is touched and stays set for the rest of the process, so the later checks run with it too.
Check display_check() {
    // The accessibility bridge would ask the session bus to start its service; the check
    // only wants to know whether a display opens.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    return display_check_from(shell::open_display(), renderer_environment());
}

// ---------------------------------------------------------------- libraries

Check libraries_check() {
    // The versions are there only to be read, so this check has no warning or failure.
    return ok("libraries",
              shell::toolkit_version() + ", " + webview::engine_version() + ", " + http::library_version());
}

// ---------------------------------------------------------------- tray

Check tray_check() {
    const std::string name = "tray";
    const auto library = tray::indicator_library_name();
    // Asking a bus that has no address would make GLib launch one.
    const bool bus = tray::session_bus_known();
    const bool host = bus && tray::status_notifier_host();
    // The icon needs both halves: a library to offer it and a watcher on the bus to take it. When
    // either is missing the result is a warning and not a failure, since the launcher still runs.
    if (library && host) {
        return ok(name, *library +
                            " loads and a StatusNotifier watcher is on the session bus: the launcher shows "
                            "its tray icon");
    }
    std::string finding = library ? *library + " loads" : "no appindicator library loads";
    // Without a bus there can be no watcher either, so the missing bus is named first and alone.
    // With both a bus and a watcher nothing is added, and the library is what is missing.
    finding += !bus    ? ", and there is no session bus"
               : !host ? ", and no StatusNotifier watcher is on the session bus"
                       : "";
    finding += ": the launcher runs without a tray icon, and closing its window quits it";
    // The two remedies are independent and may both apply, in which case a space joins them. The
    // hint can't end up empty, because this point is reached only when the library or the watcher
    // is missing.
    std::string hint;
    if (!library) hint = "Install libayatana-appindicator3-1 for a tray icon.";
    if (!host) {
        if (!hint.empty()) hint += " ";
        hint += bus ? "Use a desktop (or an extension) that shows StatusNotifier icons."
                    : "Run the launcher in a desktop session with a D-Bus session bus.";
    }
    return warn(name, std::move(finding), std::move(hint));
}

// ---------------------------------------------------------------- portal

Check portal_check(const std::string& page_address) {
    const std::string name = "portal";
    const auto address = Url::parse(page_address);
    if (!address) {
        return fail(name, in_quotes(page_address) + " is not an address: the launcher would show nothing of use",
                    "Give a whole address, such as " + app::default_page_address() + ", or none for the portal.");
    }
    if (!is_web_game(*address)) {
        return warn(name, address->href() + " is not an http or https address; only web pages are checked",
                    "Leave out PAGE_ADDRESS to check the portal's page.");
    }
    const std::string host = game_page::host_text(*address);

    // The launcher's own client and time limits. The proxy is named from the environment
    // by the client's own rules: a setting the client cannot read fails before the client
    // says which one it took.
    const auto proxy = http::proxy_for(address->scheme(), address->hostname());
    auto client = http::Client::make(game_page::page_read_client());
    if (!client) {
        return fail(name, game_page::unreachable_message(host, client.error()),
                    "The HTTP library could not start; reinstall libcurl.");
    }
    http::Request request;
    // HEAD asks for the status and headers without the page itself, which is enough to learn
    // whether the server answers.
    request.method = "HEAD";
    request.url = address->href();
    // A steady clock keeps the measured time right even if the system clock is set during the
    // request.
    const auto started = std::chrono::steady_clock::now();
    const auto answer = client->send(request);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const std::string route = proxy ? "through the proxy " + *proxy : "directly, no proxy";
    if (!answer) {
        // The hint depends on the route, because a request that went through a proxy may have
        // failed at the proxy rather than at the host.
        return fail(name, game_page::unreachable_message(host, answer.error()) + " (" + route + ")",
                    proxy ? "Check that the proxy works, or leave " + host + " out of it in no_proxy."
                          : "Check the network connection, and that " + host + " can be reached from here.");
    }
    const std::string answered = address->href() + " answered " + http::status_text(answer->status) + " in " +
                                 std::to_string(took.count()) + " ms (" + route + ")";
    // Only 200 to 299 passes. 405 and 501 mean the server refuses the HEAD method, which says
    // nothing about the GET a page view makes, so they only warn. Any other status, such as 404 or
    // 503, fails.
    if (answer->status >= 200 && answer->status <= 299) return ok(name, answered);
    if (answer->status == 405 || answer->status == 501) {
        return warn(name, answered + "; the server takes no HEAD, and the page view asks with GET",
                    "Nothing to do when the launcher shows the page.");
    }
    return fail(name, game_page::answered_message(host, answer->status) + " (" + route + ")",
                "Check the page address; without PAGE_ADDRESS the launcher and this check use the portal's page.");
}

// ---------------------------------------------------------------- folders

Check folders_check() {
    // The order decides which hint is shown when several parts share the worst status: config
    // comes before cache, and cache before data. The log follows the folders because judge_log
    // keeps silent when it has no path and relies on the cache finding given before it.
    Parts parts;
    judge_folder(parts, "config", xdg::config_folder(), "XDG_CONFIG_HOME");
    judge_folder(parts, "cache", xdg::cache_folder(), "XDG_CACHE_HOME");
    judge_folder(parts, "data", xdg::data_folder(), "XDG_DATA_HOME");
    judge_log(parts);
    judge_starting_files(parts);
    return parts.check("folders");
}

// ---------------------------------------------------------------- preferences

Check preferences_check() {
    const std::string name = "preferences";
    using Kind = preferences::FileState::Kind;
    const auto state = preferences::read_state();
    const std::string path = state.path ? state.path->string() : "";
    // Each case but `read` returns, so the code after the switch can rely on a parsed document.
    switch (state.kind) {
        case Kind::no_path:
            return warn(name,
                        "No configuration folder: the launcher reads the defaults (Smooth Motion off, Lower "
                        "resolution when slow on) and can't save either",
                        "Set HOME, or XDG_CONFIG_HOME.");
        case Kind::missing:
            return ok(name, path +
                                " does not exist yet: Smooth Motion off, Lower resolution when slow on (the "
                                "defaults)");
        case Kind::unreadable:
            return fail(name, "Couldn't read " + path + ": " + state.error + "; the launcher reads the defaults",
                        replace_hint);
        case Kind::not_utf8:
            return fail(name, path + " is not UTF-8 text; the launcher reads the defaults", replace_hint);
        case Kind::not_toml:
            return fail(name, path + " is not TOML: " + state.error + "; the launcher reads the defaults",
                        replace_hint);
        case Kind::read:
            break;
    }
    // These values come from the launcher's own getters and not from the document above, so the
    // finding shows what the launcher will go by, defaults included.
    std::string finding = path + " reads as TOML: Smooth Motion " + on_off(preferences::smooth_motion()) +
                          ", Lower resolution when slow " + on_off(preferences::auto_scale());
    // A value of another type counts as absent, which surprises whoever wrote it.
    std::vector<std::string> odd;
    for (const auto key : {preferences::smooth_motion_key, preferences::auto_scale_key}) {
        const auto* value = state.document->get(key);
        // An absent key is normal and just means the default. Only a key that is present with
        // another type, such as a quoted "true", is worth a remark.
        if (value == nullptr || value->is_boolean()) continue;
        std::ostringstream type;
        type << value->type();
        odd.push_back(std::string(key) + " holds " + type.str() + " rather than true or false, so it reads as unset");
    }
    if (odd.empty()) return ok(name, std::move(finding));
    for (const auto& line : odd) finding += "; " + line;
    return warn(name, std::move(finding), "Switch the setting once in the launcher to store true or false.");
}

// ---------------------------------------------------------------- single instance

Check single_instance_check() {
    const std::string name = "single instance";
    const auto folder = single_instance::instance_folder();
    if (!folder) {
        return warn(name, "Neither a runtime nor a cache folder can be named: each launcher runs on its own",
                    "Set XDG_RUNTIME_DIR or HOME.");
    }
    const auto lock = single_instance::lock_path_in(*folder).string();
    const auto probe = single_instance::probe_in(*folder);
    switch (probe.state) {
        case single_instance::LockProbe::State::free:
            return ok(name, "No other launcher holds " + lock);
        case single_instance::LockProbe::State::held:
            return warn(name, "Another launcher holds " + lock + ": a new start only brings that one to the front",
                        "Look for its window or tray icon; quit it first to start afresh.");
        case single_instance::LockProbe::State::unknown:
            break;
    }
    return warn(name,
                "Couldn't look at " + lock + ": " + probe.error + "; the launcher would run without single instance",
                "Give yourself access to " + folder->string() + ".");
}

// ---------------------------------------------------------------- reports

Check reports_check() {
    const std::string name = "reports";
    const auto folder = reports::folder();
    if (!folder) {
        return warn(name,
                    "No reports folder (no configuration folder): a report would fail with \"There's nowhere to "
                    "keep the report.\"",
                    "Set HOME, or XDG_CONFIG_HOME.");
    }
    Parts parts;
    std::string place = folder->string();
    // The newest session of any game will do here, since the aim is only to show whether records
    // are being written and how recent they are. Having none is normal and stays ok.
    if (const auto newest = reports::session::newest_in(*folder / "sessions")) {
        place += ": newest session " + newest->report.game + " of " + reports::iso_time(std::int64_t(newest->started));
    } else {
        place += ": no session records";
    }
    parts.add(Status::ok, std::move(place));

    if (const auto last = reports::send::last_send_in(*folder)) {
        const std::string finding = "last send " + reports::iso_time(std::int64_t(*last));
        const auto now = reports::send::seconds_since_1970(std::chrono::system_clock::now());
        // Uses the sender's own rule, so the finding matches what a send at this moment would
        // meet.
        if (reports::send::too_soon(*last, now)) {
            // Sends count as too close within the spacing on either side of the last one.
            const auto until = reports::iso_time(std::int64_t(*last + reports::send::spacing_seconds + 1));
            parts.add(Status::warn, finding + ", so the next send would be asked to wait",
                      "Send again after " + until + ": the server takes one report every " +
                          std::to_string(reports::send::spacing_seconds / 60) + " minutes.");
        } else {
            parts.add(Status::ok, finding + "; the next send would go");
        }
    } else {
        parts.add(Status::ok, "no send on record; the next send would go");
    }
    return parts.check(name);
}

// ---------------------------------------------------------------- desktop entry

Check desktop_entry_check() {
    const std::string name = "desktop entry";
    // Holds a value only when the launcher's environment is that of an AppImage. The findings
    // below differ by it, since a missing entry is to be expected otherwise.
    const auto appimage = desktop_integration::inputs_from_environment(app::id, app::display_name);
    const auto data = xdg::data_folder();
    if (!data) return ok(name, "No data folder, so no desktop entry of the launcher's");
    // Filled in by hand rather than taken from `appimage`, so that an entry left by an earlier
    // AppImage is still looked at when this run is not from one.
    desktop_integration::Inputs where;
    where.data_folder = *data;
    where.app_id = app::id;
    const auto entry = desktop_integration::entry_path(where);
    // Reads with a limit of 1 << 20, or 1048576 bytes, which is ample for a desktop entry.
    const auto read = desktop_integration::read_small_file(entry, 1 << 20);
    using State = desktop_integration::FileRead::State;

    // Comes before the state of the entry, because with such a path the launcher can't write an
    // entry whether or not one exists already.
    if (appimage && !desktop_integration::usable_path(appimage->appimage)) {
        return fail(name,
                    "Run from an AppImage whose path can't go in a desktop entry: the launcher would print "
                    "\"Desktop integration failed: " +
                        std::string(desktop_integration::unusable_path_error) + "\"",
                    "Move the AppImage to a path without control characters.");
    }
    if (read.state == State::missing) {
        if (!appimage)
            return ok(name, "Not run from an AppImage, and no " + entry.filename().string() + " in " +
                                entry.parent_path().string());
        return warn(name, "Run from an AppImage, but " + entry.string() + " is not there yet",
                    "Start the launcher from the AppImage once: it adds itself to the menus.");
    }
    if (read.state == State::failed) {
        return warn(name, "Couldn't read " + entry.string() + ": " + read.error,
                    "Give yourself read access to it, or move it aside.");
    }
    // The marker line tells the launcher's own entry from one made by somebody else. It is tested
    // before the Exec line, so the advice to remove the entry or let it be rewritten is given
    // without reserve only for the launcher's own.
    if (!desktop_integration::has_marker(read.bytes)) {
        return warn(name,
                    entry.string() + " lacks the line " + std::string(desktop_integration::marker_line) +
                        ": it is someone else's, and the launcher leaves it alone",
                    "If it is an old entry of the launcher's, remove it and start the AppImage once.");
    }
    const auto program = desktop_integration::exec_program(read.bytes);
    if (!program) {
        return warn(name, entry.string() + " is the launcher's, but its Exec line can't be read",
                    "Remove it and start the AppImage once: it writes the entry again.");
    }
    struct stat info {};
    // stat follows links, so an Exec program that is a link to a deleted file counts as gone too.
    if (::stat(program->c_str(), &info) != 0) {
        return warn(name, entry.string() + " is the launcher's, but its Exec program " + *program + " is gone",
                    "Start the AppImage from where it is now: it points the entry at itself.");
    }
    std::string finding = entry.string() + " is the launcher's, and its Exec program " + *program + " exists";
    // An entry that points at another copy still works, so this is a note and the check stays ok.
    // It appears when the entry names /a/App, say, while this run comes from /b/App.
    if (appimage && *program != appimage->appimage) finding += " (this AppImage's next start points it here)";
    return ok(name, std::move(finding));
}

// ---------------------------------------------------------------- sandbox

Check sandbox_check_from(const sandbox::Findings& findings) {
    const std::string name = "sandbox";
    // The decision carries its own reason and remedy, which are passed on below, so the wording
    // stays in step with the rule that made it.
    const auto decision = sandbox::decide(findings);
    if (decision.on) {
        return ok(name, "bwrap made a trial sandbox and " + std::string(sandbox::dbus_proxy_path) +
                            " is there: the web process runs in WebKit's sandbox, the player's files out of its view");
    }
    // Only a warning, because the launcher goes on to show its pages without the sandbox.
    return warn(name,
                "Off: " + decision.why +
                    ", so the launcher would run its pages with all of this user's rights, and say so as it starts",
                decision.fix);
}

Check sandbox_check() { return sandbox_check_from(sandbox::Probe::start().finish()); }

// ---------------------------------------------------------------- all

std::vector<Check> run_checks(const Setup& setup) {
    // The results keep the order of the calls. The checks run one at a time, so a slow answer from
    // the portal holds up those after it. The player check takes the whole setup, to find the
    // launcher from the tool's path and PATH, and the portal check takes just the address.
    std::vector<Check> checks;
    checks.push_back(player_check(setup));
    checks.push_back(display_check());
    checks.push_back(libraries_check());
    checks.push_back(tray_check());
    checks.push_back(portal_check(setup.page_address));
    checks.push_back(folders_check());
    checks.push_back(preferences_check());
    checks.push_back(single_instance_check());
    checks.push_back(reports_check());
    checks.push_back(desktop_entry_check());
    checks.push_back(sandbox_check());
    return checks;
}

}  // namespace doctor
