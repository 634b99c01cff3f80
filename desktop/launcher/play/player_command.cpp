/*
 * Turns a game into the argument list and added environment variables its player is started with.
 * `build` joins the two halves, and `spawn_and_watch` puts the program's path before the first and
 * merges the second over the inherited environment. `build` takes the extra arguments as given, so
 * the "--no-gui" default applies only if `extra_arguments` ran beforehand. `exit_status_text`
 * serves the other end, wording an abnormal early exit for the watcher's message. The functions
 * share no state.
 */
#include "launcher/play/player_command.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <string.h>

#include "core/text.hpp"
#include "launcher/core/app.hpp"
#include "launcher/core/i18n.hpp"

namespace player_command {

Command build(const PlayerGame& game, const std::vector<std::string>& extra,
              const std::optional<std::filesystem::path>& starting) {
    return Command{arguments(game.movie, game.companions, game.beside, game.title, game.cookie, extra),
                   environment(game.key, game.play_time, starting)};
}

std::vector<std::string> arguments(const EmbeddedMovie& movie, const std::vector<EmbeddedMovie>& companions,
                                   bool beside, const std::optional<std::string>& title,
                                   const std::optional<std::string>& cookie, const std::vector<std::string>& extra) {
    const auto parameters = movie.parameters();
    std::vector<std::string> args;
    // An upper bound: the movie's address, the two connection words, title, beside flag and cookie
    // make 6, and each companion takes 2. Skipped parameters only leave spare room.
    args.reserve(6 + 2 * companions.size() + parameters.size() + extra.size());
    args.insert(args.end(), {movie.url.href(), "--tcp-connections", "allow"});
    if (title) args.push_back("--title=" + *title);
    for (const auto& companion : companions) {
        args.push_back("--companion=" + companion.url.href());
        args.push_back("--companion-name=" + companion_name(companion));
    }
    // Sent only when at least one companion precedes it.
    if (beside && !companions.empty()) args.push_back("--companion-beside");
    if (cookie) args.push_back("--cookie=" + *cookie + "; Path=/");
    for (const auto& [name, value] : parameters) {
        // A NUL would cut the argument short and an "=" in the name would split it in the
        // wrong place, so such a parameter cannot be handed on as it stands.
        if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos ||
            name.find('=') != std::string::npos)
            continue;
        std::string& arg = args.emplace_back();
        // The 3 covers "-P" and "=".
        arg.reserve(3 + name.size() + value.size());
        arg.append("-P").append(name).append("=").append(value);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::vector<std::string> extra_arguments(std::vector<std::string> given) {
    // Any given argument replaces the default, so "--no-gui" is then absent unless it is among
    // those given.
    if (given.empty()) return {"--no-gui"};
    return given;
}

Environment environment(const std::optional<std::string>& key, std::chrono::system_clock::time_point play_time,
                        const std::optional<std::filesystem::path>& starting) {
    Environment added{{"NIMBO_APP_ID", app::id}};
    if (key) added.emplace_back("NIMBO_LAUNCHER_GAME", *key);
    const auto since_epoch = play_time.time_since_epoch();
    // A time before 1970 adds no variable, rather than a negative number.
    if (since_epoch.count() >= 0) {
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
        added.emplace_back("NIMBO_LAUNCHER_PLAY_TIME", std::to_string(millis));
    }
    // Without this variable the player has no file to delete, and `watch_player` ends the starting
    // note on its first pass.
    if (starting) added.emplace_back("NIMBO_LAUNCHER_STARTING", starting->string());
    return added;
}

std::string companion_name(const EmbeddedMovie& companion) {
    // A name holding a NUL would reach the player cut short; such a name counts as none.
    const auto usable = [](const std::string& name) { return !name.empty() && name.find('\0') == std::string::npos; };
    if (companion.name && usable(*companion.name)) return *companion.name;
    const std::string_view path = companion.url.path();
    std::string name;
    if (!path.empty() && path.front() == '/') {
        // Cut before decoding, so an escaped slash (%2F) stays inside the name. A path ending in
        // "/" gives an empty segment, and so the whole address.
        const std::string_view segment = path.substr(path.rfind('/') + 1);
        std::string bytes;
        for (std::size_t at = 0; at < segment.size(); ++at) {
            if (segment[at] == '%' && at + 2 < segment.size() && text::hex_value(segment[at + 1]) >= 0 &&
                text::hex_value(segment[at + 2]) >= 0) {
                // "%41" gives 4 * 16 + 1 = 65, "A".
                bytes += char(text::hex_value(segment[at + 1]) * 16 + text::hex_value(segment[at + 2]));
                at += 2;
            } else if (segment[at] == '%' && at + 2 < segment.size() && segment[at + 1] == '+' &&
                       text::hex_value(segment[at + 2]) >= 0) {
                // Some old pages wrote a signed hexadecimal digit; it stands for that byte.
                bytes += char(text::hex_value(segment[at + 2]));
                at += 2;
            } else {
                // A "%" without two usable characters after it stays as written, as in "100%".
                bytes += segment[at];
            }
        }
        // Converted only once all bytes are gathered, since one character may span several
        // escapes: "%C3%A9" is a single "é".
        name = text::lossy_utf8(bytes);
        const auto dot = name.rfind('.');
        // Drops only the last extension: "/a/My%20Game.swf" becomes "My Game". A leading dot is
        // kept, so ".swf" doesn't turn into an empty name.
        if (dot != std::string::npos && dot != 0) name.resize(dot);
    }
    if (!usable(name)) return companion.url.href();
    return name;
}

std::string exit_status_text(int code, int status) {
    // `status` is an exit code here, but a signal number for the codes handled below.
    if (code == CLD_EXITED) return i18n::fill(i18n::tr("exit status: %s"), {std::to_string(status)});
    std::string number = std::to_string(status);
    // The abbreviation comes without its prefix ("SEGV"), and is null for an unknown signal, which
    // leaves the bare number.
    if (const char* abbreviation = ::sigabbrev_np(status)) number += std::string(" (SIG") + abbreviation + ")";
    std::string text = i18n::fill(i18n::tr("signal: %s"), {number});
    // TRANSLATORS: %s is how a program ended, such as "signal: 11 (SIGSEGV)".
    if (code == CLD_DUMPED) text = i18n::fill(i18n::tr("%s (core dumped)"), {text});
    return text;
}

}  // namespace player_command
