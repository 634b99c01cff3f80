// The single-instance lock and its socket, with real files, sockets and processes.

#include "launcher/startup/single_instance.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "temp_home.hpp"

namespace {

using namespace single_instance;
using namespace std::chrono_literals;

TEST(SingleInstance, FolderPrefersAnAbsoluteRuntimeFolder) {
    TempHome home;
    EXPECT_EQ(instance_folder(), home.root() / "runtime" / "com.orvane.GamesLauncher");
    home.set("XDG_RUNTIME_DIR", "run/user");
    EXPECT_EQ(instance_folder(), home.root() / "cache" / "com.orvane.GamesLauncher");
}

TEST(SingleInstance, SecondClaimFindsTheFirstAndAnUnwritableFolderGivesNone) {
    TempHome home;
    auto first = claim_in(home.root() / "i");
    ASSERT_TRUE(std::holds_alternative<Lock>(first));
    auto second = claim_in(home.root() / "i");
    ASSERT_TRUE(std::holds_alternative<OtherRunning>(second));
    EXPECT_EQ(std::get<OtherRunning>(second).socket_path, home.root() / "i" / "launcher.sock");

    std::ofstream(home.root() / "file") << "x";
    EXPECT_TRUE(std::holds_alternative<NoInstance>(claim_in(home.root() / "file" / "i")));
}

TEST(SingleInstance, ExactlyOneOfTwoRacingProcessesHoldsTheLock) {
    TempHome home;
    const auto folder = home.root() / "race";
    // Each child reports 1 when it holds the lock, 2 when it found another; it keeps a
    // held lock for a moment so that the other one must see it.
    auto child = [&] {
        auto outcome = claim_in(folder);
        if (std::holds_alternative<Lock>(outcome)) {
            std::this_thread::sleep_for(300ms);
            _exit(1);
        }
        _exit(std::holds_alternative<OtherRunning>(outcome) ? 2 : 3);
    };
    pid_t a = fork();
    if (a == 0) child();
    pid_t b = fork();
    if (b == 0) child();
    int status_a = 0, status_b = 0;
    waitpid(a, &status_a, 0);
    waitpid(b, &status_b, 0);
    std::vector<int> codes = {WEXITSTATUS(status_a), WEXITSTATUS(status_b)};
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int>{1, 2}));
}

int send_raw(const std::filesystem::path& path, const std::string& bytes) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    if (!bytes.empty()) send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    close(fd);
    return 0;
}

TEST(SingleInstance, ListenerAcceptsOnlyRequestsBeginningWithShow) {
    EXPECT_TRUE(is_show_request("show\n"));
    EXPECT_TRUE(is_show_request("showme"));
    EXPECT_FALSE(is_show_request("sho"));
    EXPECT_FALSE(is_show_request(""));
    EXPECT_FALSE(is_show_request("Show\n"));

    TempHome home;
    auto outcome = claim_in(home.root() / "i");
    auto& lock = std::get<Lock>(outcome);
    std::ofstream(lock.socket_path()) << "stale";  // left over by a crashed launcher
    std::atomic<int> shows{0};
    ASSERT_TRUE(lock.listen([&] { ++shows; }));

    ASSERT_EQ(send_raw(lock.socket_path(), "sho"), 0);
    ASSERT_EQ(send_raw(lock.socket_path(), ""), 0);
    ASSERT_EQ(send_raw(lock.socket_path(), "showme"), 0);
    EXPECT_TRUE(ask_to_show(lock.socket_path()));
    for (int i = 0; i < 200 && shows < 2; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(shows, 2);
}

TEST(SingleInstance, TheFolderAndTheSocketAreTheUsersAlone) {
    TempHome home;
    auto outcome = claim_in(home.root() / "i");
    auto& lock = std::get<Lock>(outcome);
    ASSERT_TRUE(lock.listen([] {}));
    struct stat info {};
    ASSERT_EQ(::stat((home.root() / "i").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(lock.socket_path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // An older launcher's folder, open to all, is narrowed; a link in its place is no
    // folder of ours.
    std::filesystem::create_directories(home.root() / "old");
    std::filesystem::permissions(home.root() / "old", std::filesystem::perms::all);
    EXPECT_TRUE(std::holds_alternative<Lock>(claim_in(home.root() / "old")));
    ASSERT_EQ(::stat((home.root() / "old").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    std::filesystem::create_directory_symlink(home.root() / "old", home.root() / "link");
    EXPECT_TRUE(std::holds_alternative<NoInstance>(claim_in(home.root() / "link")));
}

TEST(SingleInstance, AnotherUsersRequestIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    TempHome home;
    auto outcome = claim_in(home.root() / "i");
    auto& lock = std::get<Lock>(outcome);
    std::atomic<int> shows{0};
    ASSERT_TRUE(lock.listen([&] { ++shows; }));
    // Let the other user reach the socket, so that only the listener's own check stands
    // in the way.
    for (const auto& path : {home.root(), home.root() / "i"})
        std::filesystem::permissions(path, std::filesystem::perms::all);
    std::filesystem::permissions(lock.socket_path(), std::filesystem::perms::all);

    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        _exit(send_raw(lock.socket_path(), "show\n") == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user could not connect";
    // A request of this user's own, after it: once it is seen, the other one has long
    // been handled.
    ASSERT_EQ(send_raw(lock.socket_path(), "show\n"), 0);
    for (int i = 0; i < 3000 && shows < 1; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(shows, 1);
}

TEST(SingleInstance, PeersHoldingConnectionsOpenDoNotDelayTheNextRequest) {
    TempHome home;
    auto outcome = claim_in(home.root() / "i");
    auto& lock = std::get<Lock>(outcome);
    std::atomic<int> shows{0};
    ASSERT_TRUE(lock.listen([&] { ++shows; }));

    // Forty connections that say nothing and stay open. Handled one after the other,
    // each waiting its second, they would hold the request below back for forty seconds.
    std::vector<int> silent;
    for (int i = 0; i < 40; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, lock.socket_path().c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        silent.push_back(fd);
    }
    ASSERT_TRUE(ask_to_show(lock.socket_path()));
    for (int i = 0; i < 3000 && shows < 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(shows, 1);
    for (int fd : silent) close(fd);
}

TEST(SingleInstance, AskingGivesUpAfterTwoSecondsWithoutAListener) {
    TempHome home;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ask_to_show(home.root() / "nobody.sock"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
