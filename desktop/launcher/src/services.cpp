#include "services.hpp"

#include "interop.hpp"
#include "log.hpp"
#include "players.hpp"

namespace {

class LauncherServices final : public Services {
public:
    void log(const std::string& message) override { ::log(message); }

    std::unique_ptr<TrayPort> make_tray(EventsProxy) override { return nullptr; }

    bool play(Game, std::optional<std::string>, bool, const Player& player, EventsProxy events, StartingId id,
              std::chrono::system_clock::time_point) override {
        events.post(event::StartingEnded{id});
        events.post(event::Message{player.path ? "Couldn't start the game: this build of the launcher can't play games yet."
                                               : "Couldn't find Nimbo."});
        return true;
    }

    Result<std::unique_ptr<SignInPort>> open_sign_in(Game, const std::string&, EventsProxy) override {
        return Error{"this build of the launcher has no sign-in window"};
    }

    void open_outside(const std::string& address) override { ::open_outside(address); }
    void clear_player_cache() override {}
    Status set_smooth_motion(bool) override { return Error{"preferences are not available"}; }
    bool smooth_motion() override { return false; }
    Status set_auto_scale(bool) override { return Error{"preferences are not available"}; }
    bool auto_scale() override { return false; }
    void start_report(event::Report, EventsProxy) override {}
    void start_report_preview(event::ReportPreview, EventsProxy) override {}
    void close_all_players() override { players::close_all(); }
};

}  // namespace

std::unique_ptr<Services> make_services() { return std::make_unique<LauncherServices>(); }
