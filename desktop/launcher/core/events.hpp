#pragma once

// The events that threads and callbacks post to the launcher's loop, one struct per
// variant, the proxy they post through, and the small shared types they carry.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "loop/event_queue.hpp"
#include "loop/loop_types.hpp"

// An on-off setting that may be absent: absent means store nothing and report the
// stored value again.
using OnOff = std::optional<bool>;

// One request to play.
struct Game {
    std::string url;
    std::optional<std::string> name;
    std::optional<std::string> key;
};

// The page's games: (key, shown name) pairs.
using GamesList = std::vector<std::pair<std::string, std::string>>;

using StartingId = std::uint64_t;

// The player program and the extra arguments every player gets. Start-up builds it and
// every play gets a copy.
struct Player {
    std::vector<std::string> args;
    std::optional<std::filesystem::path> path;
};

namespace event {
struct Play {
    Game game;
};
struct StartingEnded {
    StartingId id;
};
struct Games {
    GamesList list;
};
struct LaunchGame {
    std::string key;
};
struct Open {
    std::string address;
};
struct SignIn {
    Game game;
    std::string login_address;
};
// A sign-in window reached the game: the window's id, since a window that completes late
// must not take over the sign-in that replaced it.
struct SignedIn {
    shell::WindowId window = 0;
};
struct Clear {};
struct SmoothMotion {
    OnOff value;
};
struct AutoScale {
    OnOff value;
};
struct Message {
    std::string text;
};
struct Report {
    std::string game, reason, description, gamechar;
};
struct ReportDone {
    std::string json;
};
struct ReportPreview {
    std::string game, reason;
};
struct ReportPreviewDone {
    std::string json;
};
struct OpenReport {
    std::string key;
};
struct Show {};
struct Quit {};
// The portal's page has loaded (again): notes of games still starting come back.
struct PortalLoaded {};
// The page view planned something new (a try, the hang bar): the loop's wait changes.
struct PagePlanned {};
}  // namespace event

using LauncherEvent =
    std::variant<event::Play, event::StartingEnded, event::Games, event::LaunchGame, event::Open, event::SignIn,
                 event::SignedIn, event::Clear, event::SmoothMotion, event::AutoScale, event::Message, event::Report,
                 event::ReportDone, event::ReportPreview, event::ReportPreviewDone, event::OpenReport, event::Show,
                 event::Quit, event::PortalLoaded, event::PagePlanned>;

using EventsProxy = loop::Proxy<LauncherEvent>;
