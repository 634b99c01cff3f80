// Sending a report to a real HTTPS report server on 127.0.0.1, trusted through a test
// certificate authority, from temporary XDG folders.

#include "launcher/report_form/send_report.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "build_config.hpp"
#include "launcher/core/i18n.hpp"
#include "reports/send.hpp"
#include "temp_home.hpp"
#include "test_certificates.hpp"

namespace {

using namespace std::chrono_literals;

// The reply the server gives to each report until a test sets another one.
struct Answer {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
};

// One report as the server received it. The field order matters, because the handler fills it by
// position.
struct Seen {
    std::string method, path, user_agent, content_type, body;
};

// The report server: answers every report with the answer set last, and keeps what it got.
class ReportServer {
public:
    // Binds and starts the server before returning, so a test can use address() at once. Only a
    // POST to report_path is handled and recorded; a request to another path gets the library's
    // 404 and does not appear in seen().
    explicit ReportServer(const TestCertificates& certificates)
        : server_(certificates.server_certificate().c_str(), certificates.server_key_file().c_str()) {
        // The handler runs on the server's own threads while the test calls answer() and seen(),
        // so it holds the mutex for the whole exchange.
        server_.Post(reports::send::report_path, [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            seen_.push_back({request.method, request.path, request.get_header_value("User-Agent"),
                             request.get_header_value("Content-Type"), request.body});
            response.status = answer_.status;
            // The target has no handler. A client that followed the redirect would end at a 404,
            // so an outcome naming 302 shows that it stopped at the first answer.
            if (answer_.status == 302) response.set_header("Location", "/elsewhere");
            response.set_content(answer_.body, answer_.content_type.c_str());
        });
        // The system picks a free port. It is known before listening starts, so tests running side
        // by side do not collide on a fixed number.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Started in the constructor's body because the handler uses mutex_, answer_ and seen_,
        // which are declared after thread_ and would not exist yet in its initializer. The loop
        // below waits until the server runs, so neither the first request nor an early stop()
        // comes too soon.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    // stop() makes listen_after_bind() return, which lets join() finish. Without the join,
    // destroying a running std::thread would end the process.
    ~ReportServer() {
        server_.stop();
        thread_.join();
    }
    std::string address() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // Takes effect from the next request on; reports already seen are kept.
    void answer(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    // Returns a copy, so a test can look through it without the lock. The list grows over the
    // whole test and is never reset.
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    httplib::SSLServer server_;
    std::thread thread_;
    int port_ = 0;
    // Guards answer_ and seen_, the two members shared between the test and the server's threads.
    std::mutex mutex_;
    Answer answer_;
    std::vector<Seen> seen_;
};

// Whole seconds through the launcher's own conversion, so the numbers compare directly with what
// last-send holds.
std::uint64_t now_seconds() { return reports::send::seconds_since_1970(std::chrono::system_clock::now()); }

// A file that cannot be opened gives nullopt, which keeps it apart from an empty one.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes missing parent folders first and replaces any earlier content.
void write_file(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(content.data(), std::streamsize(content.size()));
}

// Gives each test its own home folder, certificates and running server, so neither a last-send
// time nor a recorded request carries over from another test.
class SendReportTest : public ::testing::Test {
protected:
    // Keeps a proxy named in the environment from taking the requests meant for the local server.
    void SetUp() override { home_.set("no_proxy", "127.0.0.1,localhost"); }

    std::filesystem::path reports_folder() const { return home_.root() / "config" / "nimbo" / "reports"; }
    std::filesystem::path last_send() const { return reports_folder() / "last-send"; }

    // Sends to the local server with the test authority trusted, and returns the outcome as JSON
    // text. The default request holds the game, the kind of problem, the description and the
    // player's name.
    std::string send(const event::Report& request = {"brm", "crashed", "It froze.", "Ada"}) {
        return reports::send_report(request, {server_.address(), certificates_.ca_file()});
    }

    // The player's last session of Brackenmoor, with the given app version.
    void session_of_version(const std::string& version) {
        // The JSON library turns a list made up of pairs that start with a string into an object,
        // so the nested braces here are objects, not arrays.
        nlohmann::json record = {
            {"report",
             {{"schema", 2},
              {"kind", "session"},
              {"game", "brm"},
              {"time", "2024-03-07T09:05:02Z"},
              {"app", {{"version", version}, {"commit", "0123456789abcdef"}, {"platform", "linux"}}},
              {"os", {{"name", "Ubuntu"}, {"version", "22.4.0"}, {"arch", "x86_64"}}},
              {"cpu", {{"name", "Test CPU"}, {"cores", 4}, {"threads", 8}, {"features", "sse4.2"}}}}},
            {"started", 1'700'000'000}};
        // The file is named after the game's id. dump() escapes line breaks and NUL, so even a
        // version holding them leaves a valid file, and the refusal tested below concerns the
        // version and not broken JSON.
        write_file(reports_folder() / "last" / "brm.json", record.dump());
    }

    TempHome home_;
    TestCertificates certificates_;
    // Must stay below certificates_, which it is built from. Members are destroyed in reverse
    // order, so the server also stops before the certificates and the home folder go.
    ReportServer server_{certificates_};
};

// For an accepted report the id may be text or a number, under several key names; an empty or
// boolean id is passed over for the next usable one, and no usable id gives null. A 400 shows the
// server's own message, or its trimmed body when there is no text message. 429 means busy, and the
// other refusals here name just the status.
TEST_F(SendReportTest, EachAnswerOfTheServerBecomesItsOutcome) {
    // Twice the length kept from a plain-text refusal: 600 characters go in and 300 come out.
    const std::string long_body(600, 'x');
    const struct {
        Answer answer;
        std::string outcome;
    } cases[] = {
        {{200, "application/json", R"({"id":4711})"}, R"({"status":"sent","id":"4711"})"},
        {{201, "application/json", R"({"bugID":"B-9","id":true})"}, R"({"status":"sent","id":"B-9"})"},
        {{200, "application/json", R"({"id":"","reportID":"R-17"})"}, R"({"status":"sent","id":"R-17"})"},
        {{200, "application/json", R"({"ID":1.5})"}, R"({"status":"sent","id":"1.5"})"},
        {{200, "application/json", ""}, R"({"status":"sent","id":null})"},
        {{202, "application/json", R"(["id",4711])"}, R"({"status":"sent","id":null})"},
        {{200, "text/plain", "thanks"}, R"({"status":"sent","id":null})"},
        {{400, "application/json", R"({"message":"Unknown game."})"},
         R"({"status":"failed","message":"Unknown game."})"},
        {{400, "application/json", R"({"message":""})"}, R"({"status":"failed","message":""})"},
        {{400, "application/json", R"({"message":7})"}, R"({"status":"failed","message":"{\"message\":7}"})"},
        {{400, "text/plain", "  refused \n"}, R"({"status":"failed","message":"refused"})"},
        {{400, "text/plain", long_body}, R"({"status":"failed","message":")" + std::string(300, 'x') + "\"}"},
        {{400, "text/plain; charset=ISO-8859-1", "caf\xE9 ferm\xE9"},
         "{\"status\":\"failed\",\"message\":\"caf\xC3\xA9 ferm\xC3\xA9\"}"},
        {{429, "text/plain", "slow down"}, R"({"status":"busy"})"},
        {{500, "text/plain", "oops"}, R"({"status":"failed","message":"the server answered 500"})"},
        {{302, "text/plain", ""}, R"({"status":"failed","message":"the server answered 302"})"},
        // An answer past 1 MiB is not read at all.
        {{200, "application/json", R"({"id":5,"pad":")" + std::string(2 * 1024 * 1024, 'p') + "\"}"},
         R"({"status":"sent","id":null})"},
        {{400, "text/plain", std::string(2 * 1024 * 1024, 'p')}, R"({"status":"failed","message":""})"},
    };
    for (const auto& c : cases) {
        // An accepted case writes last-send, and the next one would then answer "wait" without
        // reaching the server.
        std::filesystem::remove(last_send());
        server_.answer(c.answer);
        // The body is cut in the failure text because two of the cases carry 2 MiB.
        EXPECT_EQ(send(), c.outcome) << c.answer.status << " " << c.answer.body.substr(0, 100);
    }
    // One request for each case: none was held back by the spacing, and none was sent twice.
    EXPECT_EQ(server_.seen().size(), std::size(cases));
}

TEST_F(SendReportTest, PostsThePayloadAsJsonWithTheLaunchersVersion) {
    server_.answer({200, "application/json", R"({"id":"1"})"});
    // The spaces around the name are there to be trimmed; the payload below must hold plain "Ada".
    ASSERT_EQ(send({"brm", "crashed", "It froze.", "  Ada  "}), R"({"status":"sent","id":"1"})");
    const auto seen = server_.seen();
    // Stops the test here if nothing arrived, since seen[0] would then be out of range.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/api/crash/ReportNow");
    EXPECT_EQ(seen[0].content_type, "application/json");
    // No session was written in this test, so the version is the launcher's own.
    EXPECT_EQ(seen[0].user_agent, "OrvaneLauncher/3.5.0");
    // ordered_json keeps the keys in the order they were sent, so begin() is the first key of the
    // body. The plain json type would sort them.
    const auto payload = nlohmann::ordered_json::parse(seen[0].body);
    // The exact count makes a field that is added or dropped fail the test, even though only some
    // are compared by value.
    ASSERT_EQ(payload.size(), 14u);
    EXPECT_EQ(payload.begin().key(), "appID");
    EXPECT_EQ(payload["appID"], 1);
    EXPECT_EQ(payload["shortDesc"], "Crashed: Brackenmoor");
    EXPECT_EQ(payload["problemDesc"], "It froze.");
    EXPECT_EQ(payload["gamechar"], "Ada");
    EXPECT_EQ(payload["deviceID"].get<std::string>().size(), 32u);
}

// The version recorded for the game's last session takes the place of the launcher's own in the
// header.
TEST_F(SendReportTest, TheUserAgentCarriesTheSessionsVersion) {
    session_of_version("3.6.1");
    server_.answer({200, "application/json", "{}"});
    ASSERT_EQ(send(), R"({"status":"sent","id":null})");
    ASSERT_EQ(server_.seen().size(), 1u);
    EXPECT_EQ(server_.seen()[0].user_agent, "OrvaneLauncher/3.6.1");
}

TEST_F(SendReportTest, AVersionThatWouldBreakTheHeaderIsRefusedAndNothingIsSent) {
    // Line breaks, a NUL and a DEL, none of which may stand in a header value. The length 6 is
    // given for the third because a string built from the bare literal would end at the NUL,
    // leaving a harmless "3.6".
    const std::vector<std::string> versions{"3.6.1\r\nX-Injected: yes", "3.6.1\n", std::string("3.6\0.1", 6),
                                            "3.6\x7f"};
    for (const auto& version : versions) {
        session_of_version(version);
        const auto outcome = nlohmann::json::parse(send());
        EXPECT_EQ(outcome["status"], "failed") << outcome;
        // The message has to name the header; the rest of its wording is left open.
        EXPECT_NE(outcome["message"].get<std::string>().find("User-Agent"), std::string::npos) << outcome;
    }
    // The refusal comes before any request is made. last-send is not written either, so a refused
    // report does not make the next one wait.
    EXPECT_TRUE(server_.seen().empty());
    EXPECT_FALSE(std::filesystem::exists(last_send()));
}

TEST_F(SendReportTest, OnlyAnAcceptedReportNotesItsTime) {
    server_.answer({500, "text/plain", ""});
    // A moment early in 1970, long past any spacing, so it does not hold the report back. It is
    // also easy to tell from a freshly written time.
    write_file(last_send(), "12345");
    EXPECT_EQ(send(), R"({"status":"failed","message":"the server answered 500"})");
    EXPECT_EQ(read_file(last_send()), "12345");
    server_.answer({429, "text/plain", ""});
    EXPECT_EQ(send(), R"({"status":"busy"})");
    EXPECT_EQ(read_file(last_send()), "12345");

    // The folder and its parents are made when they are missing.
    std::filesystem::remove_all(home_.root() / "config");
    server_.answer({200, "application/json", R"({"id":9})"});
    // Taken on both sides of the send, so the written time must lie between them. Both ends are
    // allowed because all three are whole seconds and may be equal.
    const auto before = now_seconds();
    EXPECT_EQ(send(), R"({"status":"sent","id":"9"})");
    const auto after = now_seconds();
    const auto written = read_file(last_send());
    ASSERT_TRUE(written);
    // Digits only, without sign, space or line break; this also keeps stoull below from stopping
    // early at other characters.
    ASSERT_EQ(written->find_first_not_of("0123456789"), std::string::npos) << *written;
    EXPECT_GE(std::stoull(*written), before);
    EXPECT_LE(std::stoull(*written), after);
    // The next report within the spacing waits.
    EXPECT_EQ(send(), R"({"status":"wait"})");
    // The 500, the 429 and the accepted report. The one told to wait never reached the server.
    EXPECT_EQ(server_.seen().size(), 3u);
}

// A time 100 seconds old still holds the next report back, and one 400 seconds old no longer does.
// A time 200 seconds ahead, as after the clock was set back, does not block, nor does text that is
// no number. Space, a plus sign and a line break around the number are accepted.
TEST_F(SendReportTest, TheSpacingComesFromLastSend) {
    server_.answer({200, "application/json", R"({"id":1})"});
    const struct {
        std::string last_send;
        bool waits;
    } cases[] = {
        {std::to_string(now_seconds() - 100), true},
        {" +" + std::to_string(now_seconds()) + "\n", true},
        {std::to_string(now_seconds() + 200), false},
        {std::to_string(now_seconds() - 400), false},
        {"letters", false},
        {"", false},
    };
    for (const auto& c : cases) {
        write_file(last_send(), c.last_send);
        // The server's list spans all cases, so only the change in its size tells whether this one
        // was sent.
        const auto sent_before = server_.seen().size();
        const auto outcome = send();
        if (c.waits) {
            EXPECT_EQ(outcome, R"({"status":"wait"})") << c.last_send;
            EXPECT_EQ(server_.seen().size(), sent_before) << c.last_send;
            // Waiting must not renew the time, or repeated tries would push the next report ever
            // further away.
            EXPECT_EQ(read_file(last_send()), c.last_send);
        } else {
            EXPECT_EQ(outcome, R"({"status":"sent","id":"1"})") << c.last_send;
        }
    }
    // A folder in its place cannot be read as a time, and does not limit.
    std::filesystem::remove(last_send());
    // The file left by the last case has to go first, as a folder cannot be made in its place. The
    // report still counts as sent although its time cannot be noted here.
    std::filesystem::create_directories(last_send());
    EXPECT_EQ(send(), R"({"status":"sent","id":"1"})");
}

TEST_F(SendReportTest, TransportFailuresCarryTheClientsText) {
    // Nobody listens on port 1.
    auto outcome = nlohmann::json::parse(reports::send_report({"brm", "crashed", "", ""}, {"https://127.0.0.1:1", {}}));
    EXPECT_EQ(outcome["status"], "failed");
    // rfind with position 0 tests only the start of the text. The client's further details after
    // it may vary.
    EXPECT_EQ(outcome["message"].get<std::string>().rfind("Couldn't reach 127.0.0.1: Couldn't connect", 0), 0u)
        << outcome;

    // The server is not trusted without the test authority.
    outcome = nlohmann::json::parse(reports::send_report({"brm", "crashed", "", ""}, {server_.address(), {}}));
    EXPECT_EQ(outcome["status"], "failed");
    // Only the launcher's part is compared, as the wording of a certificate error depends on the
    // TLS library.
    EXPECT_EQ(outcome["message"].get<std::string>().rfind("Couldn't reach 127.0.0.1: ", 0), 0u) << outcome;
    // The connection fails during the TLS handshake, before the report itself is sent.
    EXPECT_TRUE(server_.seen().empty());
}

// The socket listens but never accepts. The system still completes the TCP connection from the
// backlog, so the client connects and then waits in vain for the TLS handshake, which is a
// different failure from the refused port above.
TEST_F(SendReportTest, AServerThatNeverAnswersFailsWithinTheLimits) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the system for a free one; getsockname() below reads back which it
    // chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    // A steady clock, so a change of the system time cannot distort the measured wait.
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = nlohmann::json::parse(reports::send_report(
        {"brm", "crashed", "", ""}, {"https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), {}}));
    const auto took = std::chrono::steady_clock::now() - started;
    ::close(listener);
    EXPECT_EQ(outcome["status"], "failed");
    // Leaves out the first letter to match both "Timeout" and "timeout".
    EXPECT_NE(outcome["message"].get<std::string>().find("imeout"), std::string::npos) << outcome;
    // The extra 5 seconds allow for a slow machine; the limit itself is the launcher's.
    EXPECT_LE(took, reports::report_total_limit + 5s);
}

TEST_F(SendReportTest, TheLaunchersFailuresAreInThePlayersLanguage) {
    // The page shows the message inside its own translated sentence. (Each case of this
    // file runs in a process of its own, so French stays here.)
    home_.set("LC_ALL", "C.UTF-8");
    // Set before i18n::enable, so the language is already chosen when the translations from the
    // build folder are switched on.
    home_.set("LANGUAGE", "fr");
    i18n::enable(std::filesystem::path(ORVANE_BINARY_DIR) / "share" / "locale");
    server_.answer({500, "text/plain", ""});
    // Only the message is translated. The status stays the same word in every language, so code
    // can compare it.
    EXPECT_EQ(send(), R"({"status":"failed","message":"le serveur a répondu 500"})");
    const auto outcome =
        nlohmann::json::parse(reports::send_report({"brm", "crashed", "", ""}, {"https://127.0.0.1:1", {}}));
    // French puts a no-break space before the colon. The client's own text after it stays in
    // English.
    EXPECT_EQ(outcome["message"].get<std::string>().rfind("Impossible de joindre 127.0.0.1\u00a0: Couldn't connect", 0),
              0u)
        << outcome;
}

// start_report hands back no result; the outcome arrives as a ReportDone event in the queue, with
// the same JSON that send_report returns.
TEST_F(SendReportTest, TheThreadPostsTheOutcome) {
    server_.answer({200, "application/json", R"({"reportID":"R-5"})"});
    auto queue = std::make_shared<loop::EventQueue<LauncherEvent>>(nullptr);
    auto running = std::make_shared<const bool>(true);
    // Watches the object without keeping it alive, so it expires once the last owner lets go.
    const std::weak_ptr<const void> watched = running;
    // running is moved in, which leaves the test without a share of its own. A copy kept here
    // would stop watched from ever expiring.
    reports::start_report({"brm", "crashed", "", ""}, {server_.address(), certificates_.ca_file()}, EventsProxy(queue),
                          std::move(running));
    std::optional<LauncherEvent> event;
    // One deadline for both waiting loops, so a thread that hangs fails the test instead of
    // blocking it.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!(event = queue->take()) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(event);
    ASSERT_TRUE(std::holds_alternative<event::ReportDone>(*event));
    EXPECT_EQ(std::get<event::ReportDone>(*event).json, R"({"status":"sent","id":"R-5"})");
    // The thread lets go of what it held as it ends.
    while (!watched.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(watched.expired());
}

TEST(ReportServerChoice, TheDemoLauncherReportsToAPortalOnThisMachineOnly) {
    const auto release = reports::release_report_server().address;
    EXPECT_EQ(release, std::string("https://") + build_config::report_server_host);
    // A portal on a loopback host keeps its scheme and port and loses its path. The host is
    // compared as a whole: 127.0.0.1.example.com merely begins like a loopback address and gets
    // the release server, as does a file address.
    const struct {
        const char* portal;
        std::string address;
    } cases[] = {
        {"http://127.0.0.1:8080/index.html", "http://127.0.0.1:8080"},
        {"http://localhost:9/", "http://localhost:9"},
        {"https://[::1]/x", "https://[::1]"},
        {"https://games.orvane.com/gamelauncher", release},
        {"http://127.0.0.1.example.com/", release},
        {"file:///tmp/portal.html", release},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.portal);
        ASSERT_TRUE(url.ok()) << c.portal;
        EXPECT_EQ(reports::demo_report_server(url->origin()).address, c.address) << c.portal;
    }
    // No portal at all also means the release server.
    EXPECT_EQ(reports::demo_report_server(std::nullopt).address, release);
}

}  // namespace
