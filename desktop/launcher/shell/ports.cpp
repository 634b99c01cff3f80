/*
 * Connects the handler's port interfaces to the launcher's real functions. The classes are thin:
 * they pass calls on and keep only what later calls need, the sign-in opener and the report
 * server. `install_ports` fills a LoopState with them, and `games_port` makes a games port again
 * once there is an opener to give it.
 */
#include "launcher/shell/ports.hpp"

#include <glib/gi18n-lib.h>

#include "launcher/core/log.hpp"
#include "launcher/play/play.hpp"
#include "launcher/play/players.hpp"
#include "launcher/report_form/preview.hpp"
#include "launcher/report_form/send_report.hpp"
#include "launcher/settings/player_cache.hpp"
#include "launcher/settings/preferences.hpp"
#include "launcher/shell/open_outside.hpp"
#include "launcher/shell/tray.hpp"

namespace {

class Settings final : public SettingsPort {
public:
    Status set_smooth_motion(bool on) override { return preferences::set_smooth_motion(on); }
    bool smooth_motion() override { return preferences::smooth_motion(); }
    Status set_auto_scale(bool on) override { return preferences::set_auto_scale(on); }
    bool auto_scale() override { return preferences::auto_scale(); }
    void clear_player_cache() override { player_cache::clear_player_cache(); }
};

class Games final : public GamesPort {
public:
    explicit Games(SignInOpener open_sign_in) : open_sign_in_(std::move(open_sign_in)) {}

    bool play(PlayRequest request, const Player& player, EventsProxy events) override {
        auto address = Url::parse(request.game.url);
        // Only an address that parses and isn't a web game is sent outside; one that doesn't parse
        // still goes to `::play`.
        if (address && !is_web_game(*address)) {
            // Through the loop, so that the limit on outside opens covers it too.
            events.post(event::Open{request.game.url});
            return false;
        }
        return ::play(std::move(request.game), std::move(request.cookie), request.after_sign_in, player,
                      std::move(events), request.id, request.play_time);
    }

    Result<std::unique_ptr<SignInPort>> open_sign_in(Game game, const std::string& login_address,
                                                     EventsProxy events) override {
        // An empty opener is allowed, and calling it would throw, so the caller gets an error to
        // show instead.
        if (!open_sign_in_) return Error{_("the launcher's window isn't ready yet")};
        return open_sign_in_(std::move(game), login_address, std::move(events));
    }

private:
    SignInOpener open_sign_in_;
};

class Reports final : public ReportsPort {
public:
    explicit Reports(reports::ReportServer server) : server_(std::move(server)) {}

    void start_report(event::Report report, EventsProxy events, ReportRunning running) override {
        // `server_` is passed without a move, because the next report needs it again.
        reports::start_report(std::move(report), server_, std::move(events), std::move(running));
    }
    void start_report_preview(event::ReportPreview preview, EventsProxy events) override {
        reports::start_preview(std::move(preview.game), std::move(preview.reason), std::move(events));
    }

private:
    reports::ReportServer server_;
};

// The leading `::` is needed: inside these methods a plain `log` or `open_outside` would find the
// member itself and call it without end.
class Desktop final : public DesktopPort {
public:
    void log(const std::string& message) override { ::log(message); }
    std::unique_ptr<TrayPort> make_tray(EventsProxy events) override { return Tray::make(std::move(events)); }
    void open_outside(const std::string& address) override { ::open_outside(address); }
};

class Players final : public PlayersPort {
public:
    void close_all() override { players::close_all(); }
};

}  // namespace

std::unique_ptr<GamesPort> games_port(SignInOpener open_sign_in) {
    return std::make_unique<Games>(std::move(open_sign_in));
}

// The games port starts without an opener: games can be played through it, but `open_sign_in`
// returns its error until `state.games` is replaced by a port that has one.
void install_ports(LoopState& state, reports::ReportServer report_server) {
    state.settings = std::make_unique<Settings>();
    state.games = games_port({});
    state.reports = std::make_unique<Reports>(std::move(report_server));
    state.desktop = std::make_unique<Desktop>();
    state.players = std::make_unique<Players>();
}
