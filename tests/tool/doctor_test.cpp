// The doctor's checks over a temporary home: each check's good and bad cases, the proof
// that checking changes nothing on disk, and the two printed forms.

#include "doctor.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "launcher/desktop_integration/desktop_integration.hpp"
#include "launcher/startup/single_instance.hpp"
#include "temp_folder.hpp"
#include "temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using doctor::Status;

// A loopback site standing in for the portal: its page answers, anything else is a 404.
class Portal {
public:
    Portal() {
        server_.Get("/gamelauncher", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<html></html>", "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Portal() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// A loopback port that nothing listens on: bound once, then let go.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// One temporary home with the launcher's folder in it and a portal on loopback, for one case.
struct World {
    World() {
        home.set("no_proxy", "127.0.0.1,localhost");
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "NO_PROXY", "DISPLAY",
              "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "APPIMAGE", "APPDIR", "WEBKIT_DISABLE_DMABUF_RENDERER"}) {
            home.unset(name);
        }
        // The launcher's folder, with the tool beside it.
        bin = home.root() / "bin";
        write_executable(bin / LAUNCHER_NAME);
        setup.tool = bin / "orvane-launcher-tool";
        setup.page_address = portal.url("/gamelauncher");
    }

    static void write(const fs::path& path, std::string_view text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static void write_executable(const fs::path& path) {
        write(path, "#!/bin/sh\n");
        fs::permissions(path, fs::perms(0755));
    }
    static void age(const fs::path& path, std::chrono::seconds by) {
        fs::last_write_time(path, fs::file_time_type::clock::now() - by);
    }
    static std::string now_minus(std::chrono::seconds by) {
        const auto then = std::chrono::system_clock::now() - by;
        return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(then.time_since_epoch()).count());
    }

    fs::path config() const { return home.root() / "config"; }
    fs::path cache() const { return home.root() / "cache"; }
    fs::path data() const { return home.root() / "data"; }
    fs::path entry() const { return data() / "applications/com.orvane.GamesLauncher.desktop"; }
    fs::path starting() const { return cache() / "com.orvane.GamesLauncher/starting"; }

    TempHome home;
    Portal portal;
    fs::path bin;
    doctor::Setup setup;
    std::optional<single_instance::Lock> held;
};

struct Case {
    const char* label;
    std::function<void(World&)> arrange;
    std::function<doctor::Check(World&)> check;
    Status expected;
    std::vector<std::string> in_finding;
    std::string not_in_finding = "\x01";
};

auto player = [](World& t) { return doctor::player_check(t.setup); };
auto portal = [](World& t) { return doctor::portal_check(t.setup.page_address); };
auto folders = [](World&) { return doctor::folders_check(); };
auto prefs = [](World&) { return doctor::preferences_check(); };
auto instance = [](World&) { return doctor::single_instance_check(); };
auto reports_of = [](World&) { return doctor::reports_check(); };
auto entry_of = [](World&) { return doctor::desktop_entry_check(); };
auto nothing = [](World&) {};

const std::string entry_text_for(const std::string& exec, bool marker) {
    std::string text = "[Desktop Entry]\nType=Application\nName=Orvane Games Launcher\nExec=" + exec + " %U\n";
    if (marker) text += "X-OrvaneGamesLauncher-AppImage=true\n";
    return text;
}

TEST(Doctor, EachCheckTellsTheGoodCaseFromTheBadOne) {
    const std::vector<Case> cases = {
        // player
        {"an executable player",
         [](World& t) { t.write_executable(t.bin / "nimbo_desktop"); },
         player,
         Status::ok,
         {"is an executable file beside the launcher"}},
        {"no player", nothing, player, Status::fail, {"Play would show \"Couldn't find Nimbo.\""}},
        {"a dangling player link",
         [](World& t) { fs::create_symlink(t.bin / "gone", t.bin / "nimbo_desktop"); },
         player,
         Status::fail,
         {"/gone, which does not exist: Play would show \"Couldn't find Nimbo.\""}},
        {"a player without execute bits",
         [](World& t) { t.write(t.bin / "nimbo_desktop", "x"); },
         player,
         Status::fail,
         {"\"Couldn't start Nimbo: Permission denied\""}},
        {"a folder for a player",
         [](World& t) { fs::create_directories(t.bin / "nimbo_desktop"); },
         player,
         Status::fail,
         {"is a folder: Play would show \"Couldn't start Nimbo: Permission denied\""}},
        {"the launcher found on PATH only",
         [](World& t) {
             t.write_executable(t.bin / "nimbo_desktop");
             t.setup.tool = t.home.root() / "elsewhere/orvane-launcher-tool";
             t.setup.search_path = "/nonexistent:" + t.bin.string();
         },
         player,
         Status::ok,
         {(fs::path("bin") / "nimbo_desktop").string()}},
        {"no launcher anywhere",
         [](World& t) {
             t.setup.tool = t.home.root() / "elsewhere/orvane-launcher-tool";
             t.setup.search_path = "/nonexistent";
         },
         player,
         Status::fail,
         {"Couldn't find orvane-games-launcher beside this tool"}},

        // display: what GTK opened and what start-up would do about the renderer
        {"no display",
         nothing,
         [](World&) { return doctor::display_check(); },
         Status::fail,
         {"GTK can't open a display (DISPLAY unset, WAYLAND_DISPLAY unset): the launcher would print "
          "\"Orvane Games Launcher \u00b7 Nimbo: cannot open the display\" and exit with 1"}},
        {"X11 keeps the renderer",
         nothing,
         [](World&) { return doctor::display_check_from(std::string("X11"), RendererEnvironment{}); },
         Status::ok,
         {"X11; start-up keeps WebKit's DMA-BUF renderer"}},
        {"Wayland turns the renderer off",
         nothing,
         [](World&) {
             RendererEnvironment wayland;
             wayland.wayland_display = "wayland-0";
             return doctor::display_check_from(std::string("Wayland"), wayland);
         },
         Status::ok,
         {"Wayland; start-up would print \"WebKit: DMA-BUF renderer off (Wayland)\" and set "
          "WEBKIT_DISABLE_DMABUF_RENDERER=1"}},
        {"no GPU turns the renderer off quietly",
         nothing,
         [](World&) {
             RendererEnvironment software;
             software.gpu_render_node = false;
             return doctor::display_check_from(std::string("X11"), software);
         },
         Status::ok,
         {"X11; no GPU render node (/dev/dri/renderD*) to use, so start-up sets WEBKIT_DISABLE_DMABUF_RENDERER=1"}},
        {"a renderer already chosen",
         nothing,
         [](World&) {
             RendererEnvironment chosen;
             chosen.disable_dmabuf_renderer = "0";
             chosen.nvidia_driver = true;
             return doctor::display_check_from(std::string("X11"), chosen);
         },
         Status::ok,
         {"WEBKIT_DISABLE_DMABUF_RENDERER=0 is set already"}},

        // libraries: the versions the dynamic linker found
        {"library versions",
         nothing,
         [](World&) { return doctor::libraries_check(); },
         Status::ok,
         {"GTK 3.", ", WebKitGTK 2.", ", libcurl "}},

        // tray: no session bus here (the real watcher's case runs under a display)
        {"no session bus",
         nothing,
         [](World&) { return doctor::tray_check(); },
         Status::warn,
         {"there is no session bus: the launcher runs without a tray icon, and closing its window quits it"}},

        // portal
        {"the portal answers", nothing, portal, Status::ok, {"answered 200 OK in "}},
        {"a 404",
         [](World& t) { t.setup.page_address = t.portal.url("/nowhere"); },
         portal,
         Status::fail,
         {"127.0.0.1 answered 404 Not Found. (directly, no proxy)"}},
        {"an unreachable portal",
         [](World& t) { t.setup.page_address = "http://127.0.0.1:" + std::to_string(closed_port()) + "/"; },
         portal,
         Status::fail,
         {"Couldn't reach 127.0.0.1: Couldn't connect to server"}},
        {"an unreachable proxy, named without its password",
         [](World& t) {
             t.home.set("http_proxy", "http://user:secret@127.0.0.1:" + std::to_string(closed_port()));
             t.setup.page_address = "http://games.invalid/gamelauncher";
         },
         portal,
         Status::fail,
         {"Couldn't reach games.invalid: ", "(through the proxy http://127.0.0.1:", " (from http_proxy))"},
         "secret"},
        {"a proxy setting the HTTP library cannot read, named all the same",
         [](World& t) {
             t.home.set("https_proxy", "http://alice:pa#ss@127.0.0.1:" + std::to_string(closed_port()));
             t.setup.page_address = "https://games.invalid/gamelauncher";
         },
         portal,
         Status::fail,
         {"Couldn't reach games.invalid: ", "(through the proxy http://127.0.0.1:", " (from https_proxy))"},
         "pa#ss"},
        {"not an address",
         [](World& t) { t.setup.page_address = "no address"; },
         portal,
         Status::fail,
         {"\"no address\" is not an address"}},

        // folders
        {"folders that can be made", nothing, folders, Status::ok, {"can be made; "}},
        {"a file for the config folder",
         [](World& t) { t.write(t.config(), "not a folder"); },
         folders,
         Status::fail,
         {"is a file, not a folder"}},
        {"a log past its limit",
         [](World& t) { t.write(t.cache() / "nimbo/log/launcher.log", std::string(262'145, 'x')); },
         folders,
         Status::ok,
         {"launcher.log 257 KiB of its 256 KiB, so the next line starts it over"}},
        {"a stale starting file",
         [](World& t) {
             t.write(t.starting() / "1-1", "");
             t.age(t.starting() / "1-1", std::chrono::seconds(120));
         },
         folders,
         Status::warn,
         {"1 starting file left behind"}},
        {"a game starting now",
         [](World& t) { t.write(t.starting() / "1-2", ""); },
         folders,
         Status::ok,
         {"1 game starting right now"}},

        // preferences
        {"no preferences file",
         nothing,
         prefs,
         Status::ok,
         {"does not exist yet: Smooth Motion off, Lower resolution when slow on"}},
        {"stored values",
         [](World& t) {
             t.write(t.config() / "nimbo/preferences.toml", "frame_interpolation = true\nauto_scale = false\n");
         },
         prefs,
         Status::ok,
         {"reads as TOML: Smooth Motion on, Lower resolution when slow off"}},
        {"a value of the wrong type",
         [](World& t) { t.write(t.config() / "nimbo/preferences.toml", "auto_scale = \"no\"\n"); },
         prefs,
         Status::warn,
         {"auto_scale holds string rather than true or false"}},
        // A folder in the file's place cannot be read even by root.
        {"an unreadable file",
         [](World& t) { fs::create_directories(t.config() / "nimbo/preferences.toml"); },
         prefs,
         Status::fail,
         {"Couldn't read "}},
        {"a file that is not TOML",
         [](World& t) { t.write(t.config() / "nimbo/preferences.toml", "frame_interpolation = \n"); },
         prefs,
         Status::fail,
         {"is not TOML: "}},
        {"a file that is not UTF-8",
         [](World& t) { t.write(t.config() / "nimbo/preferences.toml", "a = \"\xff\"\n"); },
         prefs,
         Status::fail,
         {"is not UTF-8 text"}},

        // single instance
        {"no launcher running", nothing, instance, Status::ok, {"No other launcher holds "}},
        {"a held lock",
         [](World& t) {
             auto claimed = single_instance::claim_in(t.home.root() / "runtime/com.orvane.GamesLauncher");
             ASSERT_TRUE(std::holds_alternative<single_instance::Lock>(claimed));
             t.held = std::move(std::get<single_instance::Lock>(claimed));
         },
         instance,
         Status::warn,
         {"a new start only brings that one to the front"}},

        // reports
        {"a session and no send yet",
         [](World& t) {
             t.write(t.config() / "nimbo/reports/sessions/1.json", testing_support::session_json("brm", 100));
             t.write(t.config() / "nimbo/reports/sessions/2.json", testing_support::session_json("fw3d", 951'782'400));
         },
         reports_of,
         Status::ok,
         {"newest session fw3d of 2000-02-29T00:00:00Z; no send on record; the next send would go"}},
        {"a send 100 seconds ago",
         [](World& t) { t.write(t.config() / "nimbo/reports/last-send", t.now_minus(std::chrono::seconds(100))); },
         reports_of,
         Status::warn,
         {"so the next send would be asked to wait"}},
        {"a send 200 seconds ago",
         [](World& t) { t.write(t.config() / "nimbo/reports/last-send", t.now_minus(std::chrono::seconds(200))); },
         reports_of,
         Status::ok,
         {"; the next send would go"}},

        // desktop entry
        {"neither an AppImage nor an entry", nothing, entry_of, Status::ok, {"Not run from an AppImage"}},
        {"an entry without the marker",
         [](World& t) { t.write(t.entry(), entry_text_for("/usr/bin/true", false)); },
         entry_of,
         Status::warn,
         {"lacks the line X-OrvaneGamesLauncher-AppImage=true"}},
        {"the launcher's entry, its program in place",
         [](World& t) {
             // Written as the launcher writes it, with characters its quoting escapes.
             const auto program = t.home.root() / "apps/Orvane $1 100% \\.AppImage";
             t.write_executable(program);
             t.write(t.entry(),
                     desktop_integration::entry_text("Orvane", desktop_integration::exec_quoted(program.string()),
                                                     "com.orvane.GamesLauncher"));
         },
         entry_of,
         Status::ok,
         {"Orvane $1 100% \\.AppImage exists"}},
        {"the launcher's entry, its program gone",
         [](World& t) { t.write(t.entry(), entry_text_for("\"/nonexistent/Orvane.AppImage\"", true)); },
         entry_of,
         Status::warn,
         {"its Exec program /nonexistent/Orvane.AppImage is gone"}},
        {"an AppImage not yet in the menus",
         [](World& t) {
             t.home.set("APPIMAGE", t.home.root() / "Orvane.AppImage");
             t.home.set("APPDIR", t.home.root() / "mount");
         },
         entry_of,
         Status::warn,
         {"Run from an AppImage, but "}},

        // sandbox: start-up's rule over what its probe would find (the real probe runs in
        // the end-to-end scenarios, on a machine where bwrap works and one where it fails)
        {"the sandbox can start",
         nothing,
         [](World&) { return doctor::sandbox_check_from(sandbox::Findings{}); },
         Status::ok,
         {"the web process runs in WebKit's sandbox"}},
        {"the sandbox refused",
         nothing,
         [](World&) {
             return doctor::sandbox_check_from(
                 sandbox::Findings{std::nullopt, true, true, "bwrap: Creating new namespace failed"});
         },
         Status::warn,
         {"Off: bwrap can't make a sandbox here (bwrap: Creating new namespace failed), so the launcher would run its "
          "pages with all of this user's rights"}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        World world;
        c.arrange(world);
        const auto check = c.check(world);
        EXPECT_EQ(check.status, c.expected) << check.finding;
        for (const auto& piece : c.in_finding) EXPECT_NE(check.finding.find(piece), std::string::npos) << check.finding;
        EXPECT_EQ(check.finding.find(c.not_in_finding), std::string::npos) << check.finding;
        EXPECT_EQ(check.hint.has_value(), c.expected != Status::ok) << check.finding;
    }
}

// Every path under the home with what a change would show: kind, size and time.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> seen;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat info {};
        ::lstat(it->path().c_str(), &info);
        seen[it->path().string()] = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
                                    std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    }
    return seen;
}

TEST(Doctor, AllChecksChangeNothingOnDiskAndPrintBothForms) {
    World world;
    // Something for every check to read, the lock file included.
    world.write_executable(world.bin / "nimbo_desktop");
    world.write(world.config() / "nimbo/preferences.toml", "# the player's\nframe_interpolation = true\n");
    world.write(world.cache() / "nimbo/log/launcher.log", "a line\n");
    world.write(world.starting() / "1-1", "");
    world.age(world.starting() / "1-1", std::chrono::seconds(600));
    world.write(world.config() / "nimbo/reports/sessions/1.json", testing_support::session_json("brm", 100));
    world.write(world.config() / "nimbo/reports/last-send", World::now_minus(std::chrono::seconds(10)));
    world.write(world.entry(), entry_text_for("/usr/bin/true", false));
    const auto before = snapshot(world.home.root());

    const auto checks = doctor::run_checks(world.setup);

    EXPECT_EQ(snapshot(world.home.root()), before);
    // A lock file left by a launcher that ended: the probe takes the lock for an instant
    // only, so a launcher starting afterwards takes it.
    const auto instance_folder = world.home.root() / "runtime/com.orvane.GamesLauncher";
    world.write(instance_folder / "launcher.lock", "");
    EXPECT_EQ(doctor::single_instance_check().status, Status::ok);
    auto claimed = single_instance::claim_in(instance_folder);
    EXPECT_TRUE(std::holds_alternative<single_instance::Lock>(claimed));

    const std::vector<std::string> names = {"player",  "display",       "libraries",   "tray",
                                            "portal",  "folders",       "preferences", "single instance",
                                            "reports", "desktop entry", "sandbox"};
    const auto json = doctor::to_json(checks);
    ASSERT_TRUE(json.is_object());
    ASSERT_EQ(json.size(), 1u);
    const auto& list = json.at("checks");
    ASSERT_EQ(list.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& item = list[i];
        SCOPED_TRACE(item.dump());
        std::vector<std::string> keys;
        for (const auto& [key, value] : item.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"name", "status", "finding", "hint"}));
        EXPECT_EQ(item["name"], names[i]);
        const std::string status = item["status"];
        EXPECT_TRUE(status == "ok" || status == "warn" || status == "fail");
        EXPECT_TRUE(item["finding"].is_string() && !item["finding"].get<std::string>().empty());
        EXPECT_EQ(item["hint"].is_null(), status == "ok");
        if (status != "ok") {
            EXPECT_TRUE(item["hint"].is_string());
        }
    }
    // This home's troubles, as the table above finds them one by one.
    EXPECT_EQ(list[0]["status"], "ok");
    EXPECT_EQ(list[1]["status"], "fail");  // no display here
    EXPECT_EQ(list[4]["status"], "ok");
    EXPECT_EQ(list[5]["status"], "warn");  // the stale starting file
    EXPECT_EQ(list[8]["status"], "warn");  // a send ten seconds ago
    EXPECT_EQ(list[9]["status"], "warn");  // an entry without the marker
    EXPECT_TRUE(doctor::any_failed(checks));

    // The statuses stand in one column and the findings in the next, hints below them.
    const std::string plain = doctor::to_text(checks, false);
    EXPECT_EQ(plain.find('\033'), std::string::npos);
    std::istringstream lines(plain);
    std::string line;
    std::size_t rows = 0;
    const std::size_t status_column = std::string("single instance  ").size();
    while (std::getline(lines, line) && !line.empty()) {
        if (line.find("hint: ") == status_column + 6) continue;
        ASSERT_GT(line.size(), status_column + 6) << line;
        EXPECT_EQ(line.substr(0, names[rows].size()), names[rows]);
        const std::string status = line.substr(status_column, 4);
        EXPECT_TRUE(status == "ok  " || status == "warn" || status == "fail") << line;
        EXPECT_NE(line[status_column + 6], ' ') << line;
        ++rows;
    }
    EXPECT_EQ(rows, names.size());
    EXPECT_NE(plain.find("1 failure, 4 warnings."), std::string::npos) << plain;
    EXPECT_NE(doctor::to_text(checks, true).find("\033[1;31mfail\033[0m"), std::string::npos);
}

}  // namespace
