/*
 * Connects the Services interface that the event handler uses to the launcher's modules. The class
 * holds no state: its methods mostly pass their arguments to a free function, while the sign-in
 * and report methods answer at once with a failure.
 */
#include "services.hpp"

#include "interop.hpp"
#include "log.hpp"
#include "play.hpp"
#include "player_cache.hpp"
#include "players.hpp"
#include "preferences.hpp"
#include "reports/preview.hpp"
#include "tray.hpp"

namespace {

class LauncherServices final : public Services {
public:
    // The leading :: is needed: without it the name would find this member first and the method
    // would call itself. The same holds for play and open_outside.
    void log(const std::string& message) override { ::log(message); }

    std::unique_ptr<TrayPort> make_tray(EventsProxy events) override { return Tray::make(std::move(events)); }

    bool play(Game game, std::optional<std::string> cookie, bool after_sign_in, const Player& player,
              EventsProxy events, StartingId id, std::chrono::system_clock::time_point play_time) override {
        return ::play(std::move(game), std::move(cookie), after_sign_in, player, std::move(events), id, play_time);
    }

    // The handler turns this error into a warning on the main window and leaves state.sign_in as
    // it was.
    Result<std::unique_ptr<SignInPort>> open_sign_in(Game, const std::string&, EventsProxy) override {
        return Error{"this build of the launcher has no sign-in window"};
    }

    void open_outside(const std::string& address) override { ::open_outside(address); }
    void clear_player_cache() override { player_cache::clear_player_cache(); }
    Status set_smooth_motion(bool on) override { return preferences::set_smooth_motion(on); }
    bool smooth_motion() override { return preferences::smooth_motion(); }
    Status set_auto_scale(bool on) override { return preferences::set_auto_scale(on); }
    bool auto_scale() override { return preferences::auto_scale(); }
    // The answer returns as a ReportDone event, whose text the handler puts into the page call
    // unquoted, so it must stay valid JSON.
    void start_report(event::Report, EventsProxy events) override {
        // Sending to the report server comes with the report-sending work; until then the
        // form gets a plain answer instead of waiting for ever.
        events.post(event::ReportDone{
            R"({"status":"failed","message":"this version of the launcher can't send reports yet"})"});
    }
    void start_report_preview(event::ReportPreview preview, EventsProxy events) override {
        reports::start_preview(std::move(preview.game), std::move(preview.reason), std::move(events));
    }
    void close_all_players() override { players::close_all(); }
};

}  // namespace

std::unique_ptr<Services> make_services() { return std::make_unique<LauncherServices>(); }
