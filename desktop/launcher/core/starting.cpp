/*
 * Keeps the starting games in the order they began, at most one per address. begin hands out the
 * id that end needs, expire removes by time instead, and earliest_deadline scans for the next
 * moment at which expire has work.
 */
#include "launcher/core/starting.hpp"

#include <algorithm>

Starting::Begun Starting::begin(const std::string& url, std::chrono::steady_clock::time_point now,
                                std::optional<std::string> name) {
    if (std::any_of(games_.begin(), games_.end(), [&](const StartingGame& g) { return g.url == url; })) {
        return {false, 0};
    }
    // Ids count from 1, so the 0 returned with a refusal matches no game in end.
    const StartingId id = ++last_id_;
    games_.push_back({url, now + limit, id, std::move(name)});
    return {true, id};
}

std::optional<std::string> Starting::end(StartingId id) {
    auto found = std::find_if(games_.begin(), games_.end(), [&](const StartingGame& g) { return g.id == id; });
    if (found == games_.end()) return std::nullopt;
    std::string url = std::move(found->url);
    games_.erase(found);
    return url;
}

std::vector<StartingGame> Starting::expire(std::chrono::steady_clock::time_point now) {
    std::vector<StartingGame> expired;
    std::vector<StartingGame> kept;
    // A deadline equal to `now` has expired: a game begun at 100 s goes at 130 s.
    for (auto& game : games_) (game.deadline > now ? kept : expired).push_back(std::move(game));
    games_ = std::move(kept);
    return expired;
}

std::optional<std::chrono::steady_clock::time_point> Starting::earliest_deadline() const {
    if (games_.empty()) return std::nullopt;
    return std::min_element(games_.begin(), games_.end(),
                            [](const StartingGame& a, const StartingGame& b) { return a.deadline < b.deadline; })
        ->deadline;
}
