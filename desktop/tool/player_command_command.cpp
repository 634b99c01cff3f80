// orvane-launcher-tool player-command GAME_ADDRESS [--name N] [--key K] [--cookie C]
//                                     [--after-sign-in] [-- PLAYER_ARGUMENTS...]
//
// Runs what Play runs up to the player's start, with the launcher's own code: the access
// check beside the page read, the movie finder and the loader fallback, then the player's
// command line and environment. Nothing is started and no starting file is made. Prints
//   {"argv": [...], "env": {...}}  the arguments after the program's path, and the
//                                  variables the launcher adds to its own environment;
//   {"sign_in": "LOGIN ADDRESS"}   when the game sits behind the access gateway;
//   {"error": "MESSAGE"}           the text the launcher's dialog would show.
// All three exit with 0; a usage error exits with 1.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <variant>

#include "commands.hpp"
#include "launcher/play/play.hpp"
#include "launcher/play/player_command.hpp"
#include "launcher/play/starting_files.hpp"
#include "url/url.hpp"

namespace tool {
namespace {

constexpr const char* usage =
    "player-command GAME_ADDRESS [--name N] [--key K] [--cookie C] [--after-sign-in] [-- PLAYER_ARGUMENTS...]";

int usage_failure(const std::string& text) {
    std::cerr << "orvane-launcher-tool: " << text << "\nusage: orvane-launcher-tool " << usage << '\n';
    return 1;
}

// The answer is printed whole before the process ends. A page reader that the access
// check left running (a game behind the gateway) is still in flight: end without running
// static destructors under it.
[[noreturn]] void finish(const nlohmann::json& answer) {
    print_json(answer);
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

int player_command_command(const Arguments& arguments) {
    std::optional<std::string> address_text;
    Game game;
    std::optional<std::string> cookie;
    bool after_sign_in = false;
    std::vector<std::string> player_arguments;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        auto value = [&](std::optional<std::string>& into) {
            if (at + 1 >= arguments.size()) return false;
            into = arguments[++at];
            return true;
        };
        if (argument == "--") {
            player_arguments.assign(arguments.begin() + std::ptrdiff_t(at) + 1, arguments.end());
            break;
        } else if (argument == "--name") {
            if (!value(game.name)) return usage_failure("--name needs a value");
        } else if (argument == "--key") {
            if (!value(game.key)) return usage_failure("--key needs a value");
        } else if (argument == "--cookie") {
            if (!value(cookie)) return usage_failure("--cookie needs a value");
        } else if (argument == "--after-sign-in") {
            after_sign_in = true;
        } else if (argument.rfind("--", 0) == 0 || address_text) {
            return usage_failure("unexpected argument " + argument);
        } else {
            address_text = argument;
        }
    }
    if (!address_text) return usage_failure("player-command needs GAME_ADDRESS");
    game.url = *address_text;
    auto address = Url::parse(game.url);
    if (!address) return usage_failure("the game address does not parse: " + address.error());
    if (address->scheme() != "http" && address->scheme() != "https") {
        return usage_failure("Play reads only http and https game addresses");
    }

    const auto play_time = std::chrono::system_clock::now();
    PlayPlan plan = plan_play(*address, game, cookie, after_sign_in);
    if (const auto* failure = std::get_if<play_plan::Failure>(&plan)) finish({{"error", failure->message}});
    if (const auto* sign_in = std::get_if<play_plan::SignIn>(&plan)) finish({{"sign_in", sign_in->login.href()}});

    // The launcher's first play has starting id 1; the file is named, not made.
    const auto command = player_command::build(
        player_game(*address, std::move(std::get<play_plan::Start>(plan)), cookie, game.key, play_time),
        player_command::extra_arguments(std::move(player_arguments)), starting_file_path(1));
    nlohmann::json env = nlohmann::json::object();
    for (const auto& [name, value] : command.environment) env[name] = value;
    finish({{"argv", command.arguments}, {"env", std::move(env)}});
}

}  // namespace tool
