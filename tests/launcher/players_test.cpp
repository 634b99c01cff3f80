// The player's command line, environment and companion names, exit status texts, and
// the starting files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "launcher/core/starting.hpp"
#include "launcher/page/page_script.hpp"
#include "launcher/play/player_command.hpp"
#include "launcher/play/players.hpp"
#include "launcher/play/starting_files.hpp"
#include "temp_home.hpp"

namespace {

// Builds the movie value the tests below pass in. A non-void function cannot use gtest's ASSERT
// macros, so a bad address is recorded as a failure and `value()` is still taken; give it only
// addresses that parse.
EmbeddedMovie movie(const std::string& address, std::optional<std::string> flashvars = std::nullopt,
                    std::optional<std::string> name = std::nullopt) {
    auto url = Url::parse(address);
    EXPECT_TRUE(url.ok()) << address;
    return EmbeddedMovie{std::move(url).value(), std::move(flashvars), std::move(name)};
}

using Args = std::vector<std::string>;

// How long a game may take to start is one line: the launcher's note, the player's
// watcher and the page's own fallback all take it from `starting_time`.
TEST(StartingTime, TheNoteTheWatcherAndThePageReadOneSource) {
    // `now` is the clock's zero point, not the real time, so the deadline must come out as exactly
    // the launcher's allowance and the result cannot depend on how fast the test runs.
    Starting starting;
    const std::chrono::steady_clock::time_point now{};
    starting.begin("https://g.example/a", now);
    EXPECT_EQ(starting.earliest_deadline(), now + starting_time::launcher);
    EXPECT_EQ(players::watch_limit, starting_time::watcher);
    // The script text here is nothing but the placeholder, so what comes back is its replacement
    // alone: the page's time as a decimal count of milliseconds.
    EXPECT_EQ(fill_page_script("STARTING_TIMEOUT_MS", {}),
              std::to_string(std::chrono::milliseconds(starting_time::page).count()));
}

TEST(PlayerArguments, OrderOfEveryPart) {
    // Companion names come from two sources here: the first movie has none, so "Lobby%20Music.swf"
    // is decoded and loses its ending, while the second brings "Chat" itself.
    const auto args = player_command::arguments(
        movie("https://g.example/m.swf?a=1&b=2", "c=3"),
        {movie("https://g.example/x/Lobby%20Music.swf"), movie("https://g.example/y.swf", std::nullopt, "Chat")}, true,
        "Brackenmoor", "CF_Authorization=abc", {"--one", "--two"});
    // `Args` compares element by element, so this pins the order too. The address keeps its query
    // although a and b are also repeated as `-P` parameters, and those from the address come
    // before c from the flashvars.
    EXPECT_EQ(args, (Args{"https://g.example/m.swf?a=1&b=2", "--tcp-connections", "allow", "--title=Brackenmoor",
                          "--companion=https://g.example/x/Lobby%20Music.swf", "--companion-name=Lobby Music",
                          "--companion=https://g.example/y.swf", "--companion-name=Chat", "--companion-beside",
                          "--cookie=CF_Authorization=abc; Path=/", "-Pa=1", "-Pb=2", "-Pc=3", "--one", "--two"}));
}

TEST(PlayerArguments, OptionalPartsLeftOut) {
    // "Beside" without companions says nothing; no title, no cookie, no parameters.
    const auto args =
        player_command::arguments(movie("https://g.example/m.swf"), {}, true, std::nullopt, std::nullopt, {"--no-gui"});
    // The address and the connection setting are present even here; the extra arguments follow
    // them directly.
    EXPECT_EQ(args, (Args{"https://g.example/m.swf", "--tcp-connections", "allow", "--no-gui"}));
}

TEST(PlayerArguments, ParametersThatCannotBeHandedOnAreDropped) {
    // Names and values are checked after percent-decoding. A NUL would end a C argument string
    // early, and a "=" inside a name would move the split: "-Pa=b=1" reads as a with the value
    // "b=1". In a value "=" does no harm, so "ok=%3D%3D" becomes "-Pok===", one separator and two
    // characters of value. A dropped pair does not take its neighbours with it.
    const struct {
        const char* address;
        const char* flashvars;
        Args parameters;
    } cases[] = {
        {"https://g.example/m.swf?a%00b=1&c=2", nullptr, {"-Pc=2"}},
        {"https://g.example/m.swf?a=x%00y&c=2", nullptr, {"-Pc=2"}},
        {"https://g.example/m.swf?a%3Db=1&c=2", nullptr, {"-Pc=2"}},
        {"https://g.example/m.swf", "n%3D=v&ok=%3D%3D", {"-Pok==="}},
        {"https://g.example/m.swf", "%00=v&z=%00", {}},
    };
    for (const auto& c : cases) {
        const auto args = player_command::arguments(
            movie(c.address, c.flashvars ? std::optional<std::string>(c.flashvars) : std::nullopt), {}, false,
            std::nullopt, std::nullopt, {});
        // The first three arguments are the address, "--tcp-connections" and "allow". This has to
        // stop the test when they are missing, since `begin() + 3` below would otherwise point
        // past the end.
        ASSERT_GE(args.size(), 3U);
        EXPECT_EQ(Args(args.begin() + 3, args.end()), c.parameters)
            << c.address << " " << (c.flashvars ? c.flashvars : "");
    }
}

TEST(CompanionName, FromTheAddressWhenUnnamed) {
    // The name is the last path segment, percent-decoded and without ".swf". A segment that is
    // just ".swf" stays as it is, and an empty one or one holding a NUL gives the whole address.
    // Decoding accepts a sign as a digit, so "%+9" is a tab; "%zz" is no escape and stays as
    // typed; a lone byte E9 is not UTF-8 and becomes the replacement character.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://g.example/games/Lobby%20Music.swf", "Lobby Music"},
        {"https://g.example/games/.swf", ".swf"},
        {"https://g.example/games/", "https://g.example/games/"},
        {"https://g.example/a.b.swf?x=1", "a.b"},
        {"https://g.example/%41%2b%+9z.swf", "A+\tz"},
        {"https://g.example/100%25%zz.swf", "100%%zz"},
        {"https://g.example/caf%E9.swf", "caf\xEF\xBF\xBD"},
        {"https://g.example/noext", "noext"},
        {"https://g.example/a%00b.swf", "https://g.example/a%00b.swf"},
    };
    for (const auto& [address, name] : cases) {
        EXPECT_EQ(player_command::companion_name(movie(address)), name) << address;
    }
    EXPECT_EQ(player_command::companion_name(movie("https://g.example/a.swf", std::nullopt, "Given")), "Given");
    // The length 6 is needed to get the NUL into the string, as the constructor from a bare
    // literal would stop at "Gi". A given name with a NUL in it is passed over, and the name is
    // taken from the address, "a".
    EXPECT_EQ(player_command::companion_name(movie("https://g.example/a.swf", std::nullopt, std::string("Gi\0ven", 6))),
              "a");
}

TEST(PlayerEnvironment, AddedVariables) {
    using namespace std::chrono;
    const system_clock::time_point play_time{milliseconds(1'700'000'000'123)};
    using Env = std::vector<std::pair<std::string, std::string>>;
    // The play time is handed on as milliseconds since the epoch, in decimal. The pairs are
    // compared as a vector, so their order counts as well.
    EXPECT_EQ(player_command::environment("brm", play_time, std::filesystem::path("/tmp/s/1-2")),
              (Env{{"NIMBO_APP_ID", "com.orvane.GamesLauncher"},
                   {"NIMBO_LAUNCHER_GAME", "brm"},
                   {"NIMBO_LAUNCHER_PLAY_TIME", "1700000000123"},
                   {"NIMBO_LAUNCHER_STARTING", "/tmp/s/1-2"}}));
    // Before the epoch there is no play time; without key or file, no variables for them.
    EXPECT_EQ(player_command::environment(std::nullopt, system_clock::time_point{milliseconds(-5)}, std::nullopt),
              (Env{{"NIMBO_APP_ID", "com.orvane.GamesLauncher"}}));
}

TEST(ExitStatusText, SystemWording) {
    // The arguments are the `si_code` and `si_status` that `waitid` reports: the second is an exit
    // status after `CLD_EXITED` and a signal number after the other two codes.
    EXPECT_EQ(player_command::exit_status_text(CLD_EXITED, 1), "exit status: 1");
    EXPECT_EQ(player_command::exit_status_text(CLD_KILLED, SIGTERM), "signal: 15 (SIGTERM)");
    EXPECT_EQ(player_command::exit_status_text(CLD_DUMPED, SIGSEGV), "signal: 11 (SIGSEGV) (core dumped)");
}

// Uses a real child process, since what matters is whether a signal arrives, not just what
// `signal` returns.
TEST(PlayersRegistry, SignalsOnlyListedPlayers) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The loop keeps the child alive until a signal ends it, because `pause` returns after a
        // signal that was handled.
        for (;;) ::pause();
    }
    auto still_running = [&] {
        siginfo_t info{};
        // With WNOHANG, `waitid` also returns 0 when the child has not ended, and then `si_pid`
        // stays 0; that is what tells the two apart. WNOWAIT leaves an ended child waitable, so
        // that asking does not use up its status.
        return ::waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    players::Registry registry;
    // The child exists and could be signalled, but it is not listed yet: the call must answer
    // false and leave it running.
    EXPECT_FALSE(registry.signal(std::uint32_t(child), SIGTERM));
    EXPECT_TRUE(still_running());

    registry.add(std::uint32_t(child));
    // Listed twice on purpose, so that the single `remove` below has a second occurrence to take
    // out.
    registry.add(std::uint32_t(child));
    EXPECT_TRUE(registry.signal(std::uint32_t(child), SIGTERM));
    siginfo_t ended{};
    // This wait blocks until the child has ended and reaps it. From here on the system may give
    // its id to an unrelated process, which is why a removed id must not be signalled.
    ASSERT_EQ(::waitid(P_PID, id_t(child), &ended, WEXITED), 0);
    EXPECT_EQ(ended.si_code, CLD_KILLED);
    EXPECT_EQ(ended.si_status, SIGTERM);

    // Every occurrence goes, and an id that is gone is never signalled again.
    registry.remove(std::uint32_t(child));
    EXPECT_FALSE(registry.contains(std::uint32_t(child)));
    EXPECT_TRUE(registry.ids().empty());
    EXPECT_FALSE(registry.signal(std::uint32_t(child), SIGKILL));
}

// Makes a one-byte file last written `age` ago; a negative age puts it in the future. The byte
// matters: a later size of 0 shows that the file was replaced rather than reused.
void touch(const std::filesystem::path& path, std::chrono::seconds age) {
    std::ofstream(path).put('x');
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
}

TEST(StartingFile, SweepsOnlyFilesOlderThanAMinute) {
    TempHome home;
    const auto folder = home.root() / "cache" / "com.orvane.GamesLauncher" / "starting";
    std::filesystem::create_directories(folder);
    // 61 and 59 seconds lie on either side of the one-minute limit, with a second to spare on each
    // for the time the test itself takes.
    touch(folder / "old", std::chrono::seconds(61));
    touch(folder / "recent", std::chrono::seconds(59));
    // One hour ahead, as after a clock change: its age is negative, so it does not count as old.
    touch(folder / "future", std::chrono::seconds(-3600));

    const auto made = starting_file(7);
    ASSERT_TRUE(made);
    // The file name is the process id, a dash and the number passed in, so launchers running side
    // by side do not share names.
    EXPECT_EQ(*made, folder / (std::to_string(::getpid()) + "-7"));
    EXPECT_TRUE(std::filesystem::exists(*made));
    EXPECT_EQ(std::filesystem::file_size(*made), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder / "old"));
    EXPECT_TRUE(std::filesystem::exists(folder / "recent"));
    EXPECT_TRUE(std::filesystem::exists(folder / "future"));

    // Only the first call sweeps; a stale file of the same name is replaced.
    touch(folder / "old-later", std::chrono::seconds(120));
    touch(folder / (std::to_string(::getpid()) + "-8"), std::chrono::seconds(1));
    const auto again = starting_file(8);
    ASSERT_TRUE(again);
    EXPECT_EQ(std::filesystem::file_size(*again), 0u);
    // At 120 seconds this file is well past the limit, so it would be gone if the second call had
    // swept too.
    EXPECT_TRUE(std::filesystem::exists(folder / "old-later"));
}

TEST(StartingFile, NoneWhenTheFolderCannotBeMade) {
    TempHome blocked;
    std::ofstream(blocked.root() / "cache").put('x');  // a file where the folder should be
    EXPECT_FALSE(starting_file(2));
}

}  // namespace
