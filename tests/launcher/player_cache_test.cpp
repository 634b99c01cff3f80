#include "launcher/settings/player_cache.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "temp_home.hpp"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class PlayerCache : public ::testing::Test {
protected:
    TempHome home;
    fs::path nimbo = home.root() / "cache" / "nimbo";
    fs::path http = nimbo / "http";
};

TEST_F(PlayerCache, FolderIsHttpUnderTheNimboCacheFolder) { EXPECT_EQ(player_cache::folder(), http); }

TEST_F(PlayerCache, ClearingRemovesOnlyTheHttpFolderAndDoesNotFollowLinks) {
    write(http / "entries" / "a" / "0001", "cached");
    write(http / "index", "index");
    write(nimbo / "log" / "launcher.log", "log line\n");
    write(nimbo / "other" / "state", "the player's");
    // Links inside the cache to things outside it: the links go, their targets stay.
    write(home.root() / "keep" / "file", "mine");
    fs::create_directory_symlink(home.root() / "keep", http / "entries" / "linked-folder");
    fs::create_symlink(home.root() / "keep" / "file", http / "linked-file");

    player_cache::clear_player_cache();

    // The removal runs on its own thread; wait for it to finish.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fs::exists(fs::symlink_status(http)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(http)));
    EXPECT_TRUE(fs::exists(nimbo / "log" / "launcher.log"));
    EXPECT_TRUE(fs::exists(nimbo / "other" / "state"));
    EXPECT_TRUE(fs::exists(home.root() / "keep" / "file"));
}

TEST_F(PlayerCache, TwoClearsAtOnceBothFinishTheRemoval) {
    // Each removes entries the other is about to reach; neither may stop at the first
    // one that is already gone and report its work done while the rest is still there.
    for (int round = 0; round < 20; ++round) {
        for (int folder = 0; folder < 40; ++folder) {
            for (int file = 0; file < 25; ++file) {
                write(http / std::to_string(folder) / std::to_string(file), "x");
            }
        }
        struct Outcome {
            std::optional<std::string> error;
            bool left_behind = true;
        } first, second;
        const auto clear = [&](Outcome& outcome) {
            outcome.error = player_cache::remove_folder(http);
            std::error_code ignored;
            outcome.left_behind = fs::exists(fs::symlink_status(http, ignored));
        };
        std::thread one(clear, std::ref(first));
        std::thread two(clear, std::ref(second));
        one.join();
        two.join();
        EXPECT_EQ(first.error, std::nullopt);
        EXPECT_EQ(second.error, std::nullopt);
        ASSERT_FALSE(first.left_behind || second.left_behind) << "round " << round;
    }
}

TEST_F(PlayerCache, AMissingCacheIsNoErrorButOtherFailuresAre) {
    EXPECT_EQ(player_cache::remove_folder(http), std::nullopt);
    EXPECT_EQ(player_cache::remove_folder(home.root() / "nowhere" / "at" / "all"), std::nullopt);

    // "nimbo" is a file, so its "http" cannot even be looked at.
    write(nimbo, "not a folder");
    auto error = player_cache::remove_folder(http);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
}

}  // namespace
