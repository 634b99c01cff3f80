// Page messages come from whatever the page view shows. Reading one must never throw and
// gives at most one event, only for a page of the portal's origin, within the limits of
// a message, a games list and a report's texts, and with valid UTF-8 in every text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "launcher/page/interop.hpp"
#include "reports/reportnow/payload.hpp"

namespace {

void check_text(const std::string& value, bool one_line = true) {
    if (!text::valid_utf8(value)) std::abort();
    if (one_line && value.find('\n') != std::string::npos) std::abort();
}

void check(const LauncherEvent& event) {
    if (const auto* play = std::get_if<event::Play>(&event)) {
        check_text(play->game.url);
        if (play->game.name) check_text(*play->game.name);
        if (play->game.key) check_text(*play->game.key);
        if (play->game.name && play->game.name->empty()) std::abort();
    } else if (const auto* open = std::get_if<event::Open>(&event)) {
        check_text(open->address);
    } else if (const auto* games = std::get_if<event::Games>(&event)) {
        if (games->list.size() > games_limit) std::abort();
        for (const auto& [key, name] : games->list) {
            check_text(key);
            check_text(name);
            if (key.find('\t') != std::string::npos) std::abort();
        }
    } else if (const auto* report = std::get_if<event::Report>(&event)) {
        for (const auto* value : {&report->game, &report->reason, &report->description, &report->gamechar}) {
            check_text(*value, false);
        }
        if (text::count_chars(report->description) > 1000 || text::count_chars(report->gamechar) > 100) std::abort();
        bool known = false;
        for (const auto& reason : reports::reportnow::report_reasons()) known = known || reason.key == report->reason;
        if (!known) std::abort();
    } else if (const auto* preview = std::get_if<event::ReportPreview>(&event)) {
        check_text(preview->game, false);
        check_text(preview->reason, false);
    } else if (!std::holds_alternative<event::Clear>(event) && !std::holds_alternative<event::SmoothMotion>(event) &&
               !std::holds_alternative<event::AutoScale>(event)) {
        std::abort();  // no other event can come from the page
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::string portal = "https://games.example/gamelauncher";
    static const auto origin = launcher_origin_of(portal);
    static const std::string pages[] = {portal,
                                        "https://GAMES.example:443/other?x",
                                        "http://games.example/",
                                        "https://games.example.evil/",
                                        "about:blank",
                                        "not an address"};
    // The first byte picks the sending page; the rest is the message.
    const std::string& page = pages[data[0] % std::size(pages)];
    const std::string_view message(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto event = read_interop_message(message, page, origin);
    if (event) {
        if (!is_portal_page(page, origin) || message.size() > message_limit) std::abort();
        check(*event);
    }

    auto queue = std::make_shared<loop::EventQueue<LauncherEvent>>();
    interop_request(message, page, origin, EventsProxy(queue));
    int posted = 0;
    while (queue->take()) ++posted;
    if (posted != (event ? 1 : 0)) std::abort();
    return 0;
}
