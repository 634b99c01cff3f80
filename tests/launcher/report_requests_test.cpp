// The player's requests to open the report form: real request files in a temporary
// reports folder, one poll at a time, and the watching thread itself.

#include "launcher/report_form/report_requests.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "../reports/temp_folder.hpp"

// The C library's `unlink`, with one step of the test's run just before the next call once
// one is given: the moment between the launcher's read of a request and its delete.
std::atomic<void (*)()> before_next_unlink{nullptr};

extern "C" int unlink(const char* path) noexcept {
    static const auto real = reinterpret_cast<int (*)(const char*)>(::dlsym(RTLD_NEXT, "unlink"));
    if (const auto step = before_next_unlink.exchange(nullptr)) step();
    return real(path);
}

namespace {

using namespace std::chrono_literals;
using testing_support::TempFolder;

TEST(RequestedGame, OneToThirtyTwoAsciiLettersDigitsDashesOrUnderscoresAsWritten) {
    const struct {
        std::string text;
        std::optional<std::string> game;
    } cases[] = {
        {R"({"game":"brm"})", "brm"},
        {R"({"game":"Brm"})", "Brm"},
        {R"({"game":"fire-and_ice-2","pid":4})", "fire-and_ice-2"},
        {R"({"game":")" + std::string(32, 'a') + "\"}", std::string(32, 'a')},
        {R"({"game":")" + std::string(33, 'a') + "\"}", std::nullopt},
        {R"({"game":""})", std::nullopt},
        {R"({"game":"b rm"})", std::nullopt},
        {R"({"game":"br\u00e9"})", std::nullopt},
        {R"({"game":"brm\n"})", std::nullopt},
        {R"({"game":5})", std::nullopt},
        {R"({"title":"brm"})", std::nullopt},
        {R"(["brm"])", std::nullopt},
        {R"("brm")", std::nullopt},
        {"game=brm", std::nullopt},
        {R"({"game":"brm")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(reports::requested_game(c.text), c.game) << c.text;
}

class RequestFile : public ::testing::Test {
protected:
    std::filesystem::path request() const { return where_ / "open-form.json"; }

    // Written beside and renamed, as the player does, so a poll never sees half a file;
    // with an age, the file is dated that long before `now` before it takes the name.
    void write(std::string_view content, std::optional<std::chrono::nanoseconds> age = std::nullopt,
               std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const {
        const auto temporary = where_ / "open-form.json.tmp";
        std::ofstream(temporary, std::ios::binary).write(content.data(), std::streamsize(content.size()));
        if (age) {
            const auto when =
                std::chrono::duration_cast<std::chrono::nanoseconds>((now - *age).time_since_epoch()).count();
            const timespec time{time_t(when / 1'000'000'000), long(when % 1'000'000'000)};
            const timespec times[2] = {time, time};
            ASSERT_EQ(::utimensat(AT_FDCWD, temporary.c_str(), times, 0), 0);
        }
        std::filesystem::rename(temporary, request());
    }

    TempFolder folder_;
    // The reports folder the requests go to.
    std::filesystem::path where_ = folder_.path();
};

TEST_F(RequestFile, AFreshRequestIsTakenOnceAndTheFileIsGone) {
    write(R"({"game":"brm"})");
    EXPECT_EQ(reports::take_request(folder_.path()), "brm");
    EXPECT_TRUE(std::filesystem::is_empty(folder_.path())) << "nothing is left under any name";
    EXPECT_EQ(reports::take_request(folder_.path()), std::nullopt);
}

std::filesystem::path renamed_in_folder;

TEST_F(RequestFile, ARequestRenamedIntoPlaceWhileTheLastIsDeletedIsTakenNext) {
    write(R"({"game":"brm"})");
    renamed_in_folder = folder_.path();
    before_next_unlink = [] {
        std::ofstream(renamed_in_folder / "next.tmp") << R"({"game":"gx"})";
        std::filesystem::rename(renamed_in_folder / "next.tmp", renamed_in_folder / "open-form.json");
    };
    EXPECT_EQ(reports::take_request(folder_.path()), "brm");
    ASSERT_EQ(before_next_unlink.load(), nullptr) << "the request read was never deleted";
    EXPECT_EQ(reports::take_request(folder_.path()), "gx");
    EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

TEST_F(RequestFile, AFolderUnderTheNameIsLeftAlone) {
    std::filesystem::create_directory(request());
    EXPECT_EQ(reports::take_request(folder_.path()), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(request()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
}

TEST_F(RequestFile, FreshUpToSixtySecondsOrFromTheFuture) {
    const auto now = std::chrono::system_clock::now();
    const struct {
        std::chrono::nanoseconds age;
        bool fresh;
    } cases[] = {
        {0s, true}, {59'999'999'999ns, true}, {60s, true}, {60'000'000'001ns, false}, {61s, false}, {-3600s, true},
    };
    for (const auto& c : cases) {
        write(R"({"game":"brm"})", c.age, now);
        EXPECT_EQ(reports::take_request(folder_.path(), now),
                  c.fresh ? std::optional<std::string>("brm") : std::nullopt)
            << c.age.count() << " ns";
        EXPECT_FALSE(std::filesystem::exists(request())) << c.age.count() << " ns";
    }
}

TEST_F(RequestFile, InvalidRequestsAreDeletedWithoutAGame) {
    for (const char* content : {R"({"game":""})", R"({"game":"b rm"})", "not json", "{\"game\":\"\xFF\"}"}) {
        write(content);
        EXPECT_EQ(reports::take_request(folder_.path()), std::nullopt) << content;
        EXPECT_FALSE(std::filesystem::exists(request())) << content;
    }
}

TEST_F(RequestFile, OnlyTheLatestOfTwoRequestsBeforeAPollIsTaken) {
    write(R"({"game":"brm"})");
    write(R"({"game":"gx"})");
    EXPECT_EQ(reports::take_request(folder_.path()), "gx");
    EXPECT_EQ(reports::take_request(folder_.path()), std::nullopt);
}

TEST_F(RequestFile, AnEmptyFileIsLeftForASecondWhileThePlayerMayStillBeWritingIt) {
    const auto now = std::chrono::system_clock::now();
    write("", 0s, now);
    EXPECT_EQ(reports::take_request(folder_.path(), now), std::nullopt);
    EXPECT_EQ(reports::take_request(folder_.path(), now + 999ms), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(request()));
    // Written by then: the next look takes it.
    {
        const auto when = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
        std::ofstream(request(), std::ios::binary | std::ios::app) << R"({"game":"brm"})";
        const timespec time{time_t(when / 1'000'000'000), long(when % 1'000'000'000)};
        const timespec times[2] = {time, time};
        ASSERT_EQ(::utimensat(AT_FDCWD, request().c_str(), times, 0), 0);
    }
    EXPECT_EQ(reports::take_request(folder_.path(), now + 999ms), "brm");
    EXPECT_FALSE(std::filesystem::exists(request()));

    // Still empty a second on, or empty from long ago, it is no request.
    for (const auto age :
         {std::chrono::nanoseconds(1s), std::chrono::nanoseconds(61s), -std::chrono::nanoseconds(1h)}) {
        write("", age, now);
        EXPECT_EQ(reports::take_request(folder_.path(), now), std::nullopt) << age.count() << " ns";
        EXPECT_FALSE(std::filesystem::exists(request())) << age.count() << " ns";
    }
}

TEST_F(RequestFile, AFifoUnderTheNameNeitherBlocksNorStays) {
    ASSERT_EQ(::mkfifo(request().c_str(), 0600), 0);
    EXPECT_EQ(reports::take_request(folder_.path()), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(request())));
}

// The watching thread on a folder, and the events it posts.
class Watcher : public RequestFile {
protected:
    std::optional<LauncherEvent> next_event(std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto event = queue_->take()) return event;
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    void wait_until_taken() const {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::filesystem::exists(std::filesystem::symlink_status(request())) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
    }

    // The loop goes away; the thread ends at its next post, which a request gives it.
    void end_the_loop() {
        queue_->close();
        write(R"({"game":"last"})");
        wait_until_taken();
        ended_ = true;
    }

    void TearDown() override {
        if (!ended_) end_the_loop();
        std::this_thread::sleep_for(50ms);
    }

    bool ended_ = false;

    std::shared_ptr<loop::EventQueue<LauncherEvent>> queue_ =
        std::make_shared<loop::EventQueue<LauncherEvent>>(nullptr);
};

TEST_F(Watcher, PostsOpenReportForEachRequestAndSkipsTheRest) {
    ASSERT_TRUE(reports::watch_requests_in(folder_.path(), EventsProxy(queue_)));
    write(R"({"game":"Brm"})");
    auto event = next_event();
    ASSERT_TRUE(event);
    ASSERT_TRUE(std::holds_alternative<event::OpenReport>(*event));
    EXPECT_EQ(std::get<event::OpenReport>(*event).key, "Brm");
    EXPECT_FALSE(std::filesystem::exists(request()));

    // A FIFO, a stale request and a bad one pass without events and without holding
    // up the request after them.
    ASSERT_EQ(::mkfifo(request().c_str(), 0600), 0);
    wait_until_taken();
    write(R"({"game":"old"})", 61s);
    wait_until_taken();
    write("{");
    wait_until_taken();
    write(R"({"game":"gx"})");
    event = next_event();
    ASSERT_TRUE(event);
    ASSERT_TRUE(std::holds_alternative<event::OpenReport>(*event));
    EXPECT_EQ(std::get<event::OpenReport>(*event).key, "gx");
    EXPECT_TRUE(queue_->empty());

    // A player writing the file in place: created empty, filled a poll interval later.
    {
        std::ofstream in_place(request(), std::ios::binary);
        in_place.flush();
        std::this_thread::sleep_for(reports::request_poll_interval + 200ms);
        in_place << R"({"game":"late"})";
    }
    event = next_event();
    ASSERT_TRUE(event);
    ASSERT_TRUE(std::holds_alternative<event::OpenReport>(*event));
    EXPECT_EQ(std::get<event::OpenReport>(*event).key, "late");
    wait_until_taken();
    EXPECT_FALSE(std::filesystem::exists(request()));

    // Once a post has failed nobody polls any more: a later request stays where it is.
    end_the_loop();
    write(R"({"game":"unseen"})");
    std::this_thread::sleep_for(3 * reports::request_poll_interval);
    EXPECT_TRUE(std::filesystem::exists(request()));
}

// Context switches of the watching threads so far.
long watcher_switches() {
    long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "report requests") continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stol(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

TEST_F(Watcher, SleepsUntilTheFolderChangesAndWatchesAFolderMadeAgain) {
    ASSERT_TRUE(reports::watch_requests_in(where_, EventsProxy(queue_)));
    write(R"({"game":"first"})");
    auto event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(std::get<event::OpenReport>(*event).key, "first");
    std::this_thread::sleep_for(200ms);

    // Watching, the thread does not wake while nothing happens in the folder; looking
    // every 400 ms it would have woken 5 times.
    const long before = watcher_switches();
    std::this_thread::sleep_for(2s);
    EXPECT_LE(watcher_switches() - before, 1);

    // The folder replaced by another of the same name.
    std::filesystem::remove_all(where_);
    std::filesystem::create_directory(where_);
    write(R"({"game":"second"})");
    event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(std::get<event::OpenReport>(*event).key, "second");
}

// On a new account the reports folder, and perhaps the folder above it, is not there
// until the player first runs.
class MissingFolder : public Watcher, public ::testing::WithParamInterface<const char*> {};

TEST_P(MissingFolder, TheThreadSleepsUntilTheFolderIsMadeAndFindsARequestWrittenAtOnce) {
    where_ = folder_.path() / GetParam();
    ASSERT_TRUE(reports::watch_requests_in(where_, EventsProxy(queue_)));
    std::this_thread::sleep_for(200ms);
    long before = watcher_switches();
    std::this_thread::sleep_for(2s);
    EXPECT_LE(watcher_switches() - before, 1) << "while nothing is there";

    // Levels above the folder made one by one, and other files beside them, are waited
    // through without a poll.
    for (auto level = where_.parent_path(); level != folder_.path(); level = level.parent_path()) {
        std::filesystem::create_directories(level);
        std::ofstream(level / "beside") << "not on the way";
        std::this_thread::sleep_for(200ms);
        before = watcher_switches();
        std::this_thread::sleep_for(1s);
        EXPECT_LE(watcher_switches() - before, 1) << "once " << level << " is there";
    }
    // The player makes the folder and drops its request at once.
    std::filesystem::create_directories(where_);
    write(R"({"game":"first"})");
    auto event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(std::get<event::OpenReport>(*event).key, "first");
}

INSTANTIATE_TEST_SUITE_P(Levels, MissingFolder, ::testing::Values("reports", "nimbo/reports", "a/b/nimbo/reports"));

// A folder made in one go, several levels at once, as `mkdir -p` does, however quickly
// the levels follow each other.
TEST_F(Watcher, FindsARequestInFoldersMadeAllAtOnce) {
    where_ = folder_.path() / "a" / "b" / "c" / "reports";
    ASSERT_TRUE(reports::watch_requests_in(where_, EventsProxy(queue_)));
    std::this_thread::sleep_for(200ms);
    std::filesystem::create_directories(where_);
    write(R"({"game":"first"})");
    auto event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(std::get<event::OpenReport>(*event).key, "first");
}

}  // namespace
