// The HTTP client against a real server on 127.0.0.1.

#include "http/http.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "test_certificates.hpp"

namespace {

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        server_.Get("/page", [](const httplib::Request& request, httplib::Response& response) {
            response.set_header("X-Seen-Cookie", request.get_header_value("Cookie"));
            response.set_content(std::string(100'000, 'a'), "text/html");
        });
        server_.Get("/moved",
                    [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/page", 302); });
        server_.Get("/elsewhere", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("http://localhost:" + std::to_string(port_) + "/page", 302);
        });
        server_.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            response.set_content("late", "text/plain");
        });
        server_.Get("/loop",
                    [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/loop", 302); });
        server_.Get("/to-closed-port", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("http://127.0.0.1:1/page", 302);
        });
        server_.Get("/to-slow",
                    [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/slow", 302); });
        server_.Get("/short-body", [](const httplib::Request&, httplib::Response& response) {
            // Promises more than it sends, so the body breaks off after the head.
            response.set_content_provider(1000, "text/html", [](std::size_t, std::size_t, httplib::DataSink& sink) {
                sink.write("only this", 9);
                return false;
            });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Stopping a server that has not started listening yet would not stop it.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    static http::Client client(long redirects, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        auto made = http::Client::make({"test-agent/1", limit, redirects, std::nullopt, {}});
        EXPECT_TRUE(made.ok());
        return std::move(made).value();
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

TEST_F(HttpTest, HeadWithoutRedirectsGivesTheLocation) {
    http::Request request;
    request.method = "HEAD";
    request.url = url("/moved");
    const auto answer = client(0).send(request);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->status, 302);
    EXPECT_EQ(answer->header("location"), "/page");
    EXPECT_EQ(answer->url, url("/moved"));
}

TEST_F(HttpTest, FollowsRedirectsAndNamesTheFinalAddress) {
    http::Request request;
    request.url = url("/moved");
    request.headers = {{"Cookie", "CF_Authorization=secret", true}};
    const auto answer = client(10).send(request);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->url, url("/page"));
    EXPECT_EQ(answer->header("X-Seen-Cookie"), "CF_Authorization=secret");
    EXPECT_EQ(answer->body.size(), 100'000u);
    EXPECT_FALSE(answer->body_cut);
}

TEST_F(HttpTest, ACookieDoesNotFollowARedirectToAnotherHost) {
    http::Request request;
    request.url = url("/elsewhere");
    request.headers = {{"Cookie", "CF_Authorization=secret", true}};
    const auto answer = client(10).send(request);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->url, "http://localhost:" + std::to_string(port_) + "/page");
    EXPECT_EQ(answer->header("X-Seen-Cookie"), "");
}

TEST_F(HttpTest, KeepsExactlyTheBytesUpToTheLimit) {
    for (std::size_t limit : {std::size_t(0), std::size_t(1), std::size_t(65'537), std::size_t(100'000)}) {
        http::Request request;
        request.url = url("/page");
        request.body_limit = limit;
        const auto answer = client(0).send(request);
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(answer->body.size(), limit);
        EXPECT_EQ(answer->body_cut, limit < 100'000);
        EXPECT_FALSE(answer->body_error);
    }
}

TEST_F(HttpTest, AnUnwantedBodyIsLeftUnreadWithoutAnError) {
    http::Request request;
    request.url = url("/page");
    std::string seen_type;
    request.want_body = [&](const http::Response& head) {
        seen_type = head.header("Content-Type").value_or("");
        return false;
    };
    const auto answer = client(0).send(request);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(seen_type, "text/html");
    EXPECT_TRUE(answer->body.empty());
    EXPECT_FALSE(answer->body_error);
}

TEST_F(HttpTest, FailuresBeforeAndAfterTheHead) {
    http::Request slow;
    slow.url = url("/slow");
    const auto late = client(0, std::chrono::milliseconds(300)).send(slow);
    ASSERT_FALSE(late.ok());
    EXPECT_NE(late.error().find("Timeout"), std::string::npos) << late.error();

    http::Request broken;
    broken.url = url("/short-body");
    const auto cut = client(0).send(broken);
    ASSERT_TRUE(cut.ok()) << cut.error();
    EXPECT_EQ(cut->status, 200);
    EXPECT_TRUE(cut->body_error) << cut->body;

    http::Request nowhere;
    nowhere.url = "http://127.0.0.1:1/";
    const auto refused = client(0).send(nowhere);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("Couldn't connect to server: ", 0), 0u) << refused.error();
}

TEST_F(HttpTest, AFailureWhileFollowingRedirectsIsAFailureToReach) {
    // Each chain fails after a redirect's head has come in; that head is not the answer.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/loop", "Number of redirects hit maximum amount"},
        {"/to-closed-port", "Couldn't connect to server"},
        {"/to-slow", "Timeout was reached"},
    };
    for (const auto& [path, error] : cases) {
        http::Request request;
        request.url = url(path);
        const auto answer = client(10, std::chrono::milliseconds(700)).send(request);
        ASSERT_FALSE(answer.ok()) << path << " answered " << answer->status;
        EXPECT_EQ(answer.error().rfind(error, 0), 0u) << path << ": " << answer.error();
    }
}

TEST_F(HttpTest, OnlyHttpAndHttpsAreSpoken) {
    http::Request request;
    request.url = "file:///etc/passwd";
    EXPECT_FALSE(client(0).send(request).ok());
}

TEST_F(HttpTest, CredentialFieldsStayOutOfDiagnosticsInBothDirections) {
    server_.Get("/login", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "session=from-server-secret; HttpOnly");
        response.set_header("X-Plain-Answer", "visible");
    });
    std::string seen;
    auto made = http::Client::make(
        {"test-agent/1", std::chrono::seconds(5), 0, std::nullopt, [&](std::string_view text) { seen += text; }});
    ASSERT_TRUE(made.ok());
    http::Request request;
    request.url = url("/login");
    // Not marked sensitive: these names are hidden whatever the caller says.
    request.headers = {{"Authorization", "Bearer token-secret", false},
                       {"Proxy-Authorization", "Basic proxy-secret", false},
                       {"cookie", "jar-secret", false}};
    ASSERT_TRUE(made->send(request).ok());
    EXPECT_NE(seen.find("Set-Cookie: [hidden]"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Authorization: [hidden]"), std::string::npos) << seen;
    EXPECT_NE(seen.find("X-Plain-Answer: visible"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("secret"), std::string::npos) << seen;
}

TEST_F(HttpTest, SensitiveValuesStayOutOfDiagnostics) {
    std::string seen;
    auto made = http::Client::make(
        {"test-agent/1", std::chrono::seconds(5), 0, std::nullopt, [&](std::string_view text) { seen += text; }});
    ASSERT_TRUE(made.ok());
    http::Request request;
    request.url = url("/moved");  // answers without echoing the cookie
    request.headers = {{"Cookie", "CF_Authorization=secret", true}, {"X-Plain", "visible", false}};
    ASSERT_TRUE(made->send(request).ok());
    EXPECT_NE(seen.find("Cookie: [hidden]"), std::string::npos) << seen;
    EXPECT_NE(seen.find("X-Plain: visible"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("secret"), std::string::npos) << seen;
}

TEST_F(HttpTest, ARequestCanRefuseToFollowRedirects) {
    http::Request request;
    request.url = url("/moved");
    request.follow_redirects = false;
    const auto answer = client(10).send(request);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->status, 302);
    EXPECT_EQ(answer->url, url("/moved"));
}

TEST_F(HttpTest, HeaderValuesWithControlCharactersAreNeverSent) {
    std::atomic<int> reached{0};
    server_.Get("/count", [&](const httplib::Request&, httplib::Response&) { ++reached; });
    for (const std::string& value :
         {std::string("a\r\nX-Injected: 1"), std::string("a\0b", 3), std::string("a\nb"), std::string("del\x7f")}) {
        http::Request request;
        request.url = url("/count");
        request.headers = {{"X-Value", value, false}};
        const auto answer = client(0).send(request);
        ASSERT_FALSE(answer.ok()) << value;
        EXPECT_NE(answer.error().find("X-Value"), std::string::npos) << answer.error();

        const auto made = http::Client::make({"agent/" + value, std::chrono::seconds(5), 0, std::nullopt, {}});
        ASSERT_FALSE(made.ok()) << value;
        EXPECT_NE(made.error().find("User-Agent"), std::string::npos) << made.error();
    }
    for (const std::string& name : {std::string("X-A\r\nX-Injected"), std::string("X\0A", 3), std::string("X\nA"),
                                    std::string("X A"), std::string("X:A"), std::string()}) {
        http::Request request;
        request.url = url("/count");
        request.headers = {{name, "value", false}};
        const auto answer = client(0).send(request);
        ASSERT_FALSE(answer.ok()) << name;
        EXPECT_EQ(answer.error(), "a header's name holds a character that isn't allowed");
    }
    http::Request tabbed;
    tabbed.url = url("/count");
    tabbed.headers = {{"X-Value", "a\tb \xC3\xA9", false}};
    EXPECT_TRUE(client(0).send(tabbed).ok());
    EXPECT_EQ(reached, 1);
}

// An HTTPS server on loopback whose certificate only the test authority vouches for.
class HttpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        server_.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("hello", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        server_.stop();
        thread_.join();
    }

    TestCertificates certificates_;
    httplib::SSLServer server_{certificates_.server_certificate().c_str(), certificates_.server_key_file().c_str()};
    std::thread thread_;
    int port_ = 0;
};

TEST_F(HttpsTest, TheServerIsTrustedOnlyThroughTheCaFile) {
    http::Request request;
    request.url = "https://127.0.0.1:" + std::to_string(port_) + "/hello";
    auto trusting = http::Client::make({"test-agent/1", std::chrono::seconds(5), 0, certificates_.ca_file(), {}});
    ASSERT_TRUE(trusting.ok());
    const auto answer = trusting->send(request);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->body, "hello");

    auto plain = http::Client::make({"test-agent/1", std::chrono::seconds(5), 0, std::nullopt, {}});
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain->send(request).ok());
}

TEST(HttpConnect, AServerThatNeverCompletesTheHandshakeMeetsTheConnectLimit) {
    // Accepts connections and never says a word, so TLS never gets past its first step.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    http::ClientOptions options{"test-agent/1", std::chrono::seconds(60), 0, std::nullopt, {}};
    options.connect_limit = std::chrono::milliseconds(300);
    auto made = http::Client::make(options);
    ASSERT_TRUE(made.ok());
    http::Request request;
    request.url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    const auto started = std::chrono::steady_clock::now();
    const auto answer = made->send(request);
    const auto took = std::chrono::steady_clock::now() - started;
    ::close(listener);
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().find("imeout"), std::string::npos) << answer.error();
    // Far below the total limit: only the connect limit can have ended it.
    EXPECT_LT(took, std::chrono::seconds(30));
}

namespace {

// Answers one request on loopback with exactly the given bytes, then closes.
class CannedServer {
public:
    explicit CannedServer(std::string answer) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::read(connection, buffer, sizeof buffer);
                if (got <= 0) break;
                request.append(buffer, std::size_t(got));
            }
            (void)!::write(connection, answer_.data(), answer_.size());
            ::close(connection);
        });
    }
    ~CannedServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    std::string answer_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace

TEST(HttpStatusLine, OnlyTheFirstLineOfAnAnswerWithThreeDigits) {
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    const struct {
        std::string head;
        long status_at_body;  // what the request's body check is shown
        bool field_kept;
    } cases[] = {
        // A field line that looks like a status line must not restart the answer.
        {"HTTP/1.1 200 OK\r\nX-Kept: 1\r\nHTTP/1.1 404 Not: Found\r\n", 200, true},
        {"HTTP/1.1 200\r\nX-Kept: 1\r\n", 200, true},
        // Not three digits: no status is read from it (and no number overflows).
        {"HTTP/1.1 99999999999999999999999 OK\r\nX-Kept: 1\r\n", 0, true},
        {"HTTP/1.1 2x0 OK\r\nX-Kept: 1\r\n", 0, true},
    };
    for (const auto& c : cases) {
        CannedServer server(c.head + "Content-Length: 2\r\nConnection: close\r\n\r\nok");
        auto made = http::Client::make({"test-agent/1", std::chrono::seconds(10), 0, std::nullopt, {}});
        ASSERT_TRUE(made.ok());
        http::Request request;
        request.url = server.url();
        std::optional<http::Response> head;
        request.want_body = [&](const http::Response& seen) {
            head = seen;
            return true;
        };
        const auto answer = made->send(request);
        if (!answer.ok()) {
            // The library may refuse a status line that isn't one; it must not be read wrongly.
            EXPECT_EQ(c.status_at_body, 0) << c.head << answer.error();
            continue;
        }
        ASSERT_TRUE(head.has_value()) << c.head;
        EXPECT_EQ(head->status, c.status_at_body) << c.head;
        EXPECT_EQ(head->header("X-Kept").has_value(), c.field_kept) << c.head;
        EXPECT_EQ(answer->header("X-Kept").has_value(), c.field_kept) << c.head;
    }
}

TEST(HttpBodyText, DecodedInTheDeclaredCharacterSet) {
    const struct {
        const char* content_type;
        std::string body;
        std::string text;
    } cases[] = {
        {nullptr, "caf\xC3\xA9", "caf\xC3\xA9"},
        {"text/plain", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"text/plain; charset=ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
        {"text/plain;CHARSET=\"iso-8859-1\"; format=flowed", "caf\xE9", "caf\xC3\xA9"},
        {"application/json; charset=utf-16le", std::string("h\0i\0", 4), "hi"},
        {"text/plain; charset=windows-1252", "\x80", "\xE2\x82\xAC"},
        // Invalid sequences are replaced, one replacement per byte that does not fit.
        {"text/plain; charset=utf-8",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"text/plain", "end\xC3", "end\xEF\xBF\xBD"},
        // Names the system does not know, and names that would steer the converter, are read as UTF-8.
        {"text/plain; charset=no-such-set", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"text/plain; charset=ISO-8859-1//TRANSLIT", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"text/plain; charset=", "ok", "ok"},
        {"text/plain", "", ""},
    };
    for (const auto& c : cases) {
        http::Response response;
        response.status = 200;
        if (c.content_type) response.headers.emplace_back("Content-Type", c.content_type);
        response.body = c.body;
        EXPECT_EQ(http::body_text(response), c.text) << (c.content_type ? c.content_type : "(none)");
    }

    http::Response cut;
    cut.body = "{\"id\":";
    cut.body_cut = true;
    EXPECT_EQ(http::body_text(cut), std::nullopt);
    http::Response broken;
    broken.body = "{}";
    broken.body_error = "Failure when receiving data from the peer";
    EXPECT_EQ(http::body_text(broken), std::nullopt);
}

// Sets environment variables for one test and puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            const char* old = ::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value) {
                ::setenv(name, value, 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(HttpProxy, NamedFromTheEnvironmentByTheLibrarysRulesWithoutItsPassword) {
    const char* const names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    const struct Case {
        std::vector<std::pair<const char*, const char*>> set;
        std::string scheme;
        std::string host;
        std::optional<std::string> proxy;
    } cases[] = {
        {{}, "https", "games.example", std::nullopt},
        {{{"https_proxy", "http://proxy.lan:3128"}},
         "https",
         "games.example",
         "http://proxy.lan:3128 (from https_proxy)"},
        {{{"HTTPS_PROXY", "http://up:1"}}, "https", "games.example", "http://up:1 (from HTTPS_PROXY)"},
        {{{"https_proxy", "http://low:1"}, {"HTTPS_PROXY", "http://up:1"}},
         "https",
         "g.example",
         "http://low:1 (from https_proxy)"},
        // Each scheme its own variable; http's only in lower case.
        {{{"https_proxy", "http://p:1"}}, "http", "games.example", std::nullopt},
        {{{"http_proxy", "http://me:p@ss@proxy:8080/"}},
         "http",
         "games.example",
         "http://proxy:8080/ (from http_proxy)"},
        {{{"HTTP_PROXY", "http://cgi:1"}}, "http", "games.example", std::nullopt},
        {{{"HTTP_PROXY", "http://cgi:1"}, {"ALL_PROXY", "socks5://all:2"}},
         "http",
         "g.example",
         "socks5://all:2 (from ALL_PROXY)"},
        {{{"all_proxy", "me:secret@socks:1080"}}, "https", "games.example", "socks:1080 (from all_proxy)"},
        // Set but empty: no proxy, and all_proxy is not asked.
        {{{"https_proxy", ""}, {"all_proxy", "http://all:1"}}, "https", "games.example", std::nullopt},
        // A setting the library cannot read is named all the same, without its password.
        {{{"https_proxy", "http://alice:pa#ss@127.0.0.1:3128"}},
         "https",
         "g.example",
         "http://127.0.0.1:3128 (from https_proxy)"},
        // no_proxy: names and the names under them, addresses and ranges, "*".
        {{{"https_proxy", "http://p:1"}, {"no_proxy", "*"}}, "https", "games.example", std::nullopt},
        {{{"https_proxy", "http://p:1"}, {"no_proxy", "localhost, example.com"}},
         "https",
         "www.example.com",
         std::nullopt},
        {{{"https_proxy", "http://p:1"}, {"no_proxy", ".example.com"}}, "https", "EXAMPLE.com.", std::nullopt},
        {{{"https_proxy", "http://p:1"}, {"no_proxy", "example.com"}},
         "https",
         "nonexample.com",
         "http://p:1 (from https_proxy)"},
        {{{"https_proxy", "http://p:1"}, {"no_proxy", "games.example.com"}},
         "https",
         "example.com",
         "http://p:1 (from https_proxy)"},
        {{{"https_proxy", "http://p:1"}, {"NO_PROXY", "127.0.0.0/8"}}, "https", "127.0.0.1", std::nullopt},
        {{{"https_proxy", "http://p:1"}, {"no_proxy", "10.0.0.0/8 127.0.0.2"}},
         "https",
         "127.0.0.1",
         "http://p:1 (from https_proxy)"},
        {{{"https_proxy", "http://p:1"}, {"no_proxy", "::1"}}, "https", "[::1]", std::nullopt},
        {{{"https_proxy", "http://p:1"}, {"no_proxy", "fd00::/8"}}, "https", "[fd12::1]", std::nullopt},
        {{{"https_proxy", "http://p:1"}, {"no_proxy", "fd00::/8"}},
         "https",
         "[fe80::1]",
         "http://p:1 (from https_proxy)"},
        // The lower-case list, even empty, hides the upper-case one.
        {{{"https_proxy", "http://p:1"}, {"no_proxy", ""}, {"NO_PROXY", "*"}},
         "https",
         "g.example",
         "http://p:1 (from https_proxy)"},
    };
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<ScopedEnvironment>> cleared;
        for (const char* name : names)
            cleared.push_back(std::make_unique<ScopedEnvironment>(
                std::initializer_list<std::pair<const char*, const char*>>{{name, nullptr}}));
        std::string what;
        std::vector<std::unique_ptr<ScopedEnvironment>> set;
        for (const auto& [name, value] : c.set) {
            set.push_back(std::make_unique<ScopedEnvironment>(
                std::initializer_list<std::pair<const char*, const char*>>{{name, value}}));
            what += std::string(name) + "=" + value + " ";
        }
        EXPECT_EQ(http::proxy_for(c.scheme, c.host), c.proxy) << what << c.scheme << "://" << c.host;
    }
}

int listen_on_loopback(int& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

// A proxy on loopback that answers CONNECT to a loopback port with "200 Connection
// established" and then carries bytes both ways, as a company proxy does.
class ConnectProxy {
public:
    ConnectProxy() {
        listener_ = listen_on_loopback(port_);
        thread_ = std::thread([this] {
            for (;;) {
                const int client = ::accept(listener_, nullptr, nullptr);
                if (client < 0) return;
                tunnel(client);
                ::close(client);
            }
        });
    }
    ~ConnectProxy() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int tunnels() const { return tunnels_; }

private:
    void tunnel(int client) {
        std::string head;
        char buffer[16384];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0) return;
            head.append(buffer, std::size_t(got));
        }
        const auto colon = head.find(':');
        if (head.rfind("CONNECT 127.0.0.1:", 0) != 0 || colon == std::string::npos) return;
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.sin_port = htons(std::uint16_t(std::stoi(head.substr(colon + 1))));
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
            ::close(server);
            return;
        }
        ++tunnels_;
        const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
        (void)!::write(client, established.data(), established.size());
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        while (::poll(ends, 2, 10'000) > 0) {
            const int from = (ends[0].revents != 0) ? 0 : 1;
            const ssize_t got = ::read(ends[from].fd, buffer, sizeof buffer);
            if (got <= 0 || ::write(ends[1 - from].fd, buffer, std::size_t(got)) != got) break;
        }
        ::close(server);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> tunnels_{0};
    std::thread thread_;
};

TEST(HttpProxy, TheTunnelsAnswerIsNeverTheServers) {
    TestCertificates certificates;
    // Signed by the test authority, and self-signed: trusted only through the CA file, and never.
    httplib::SSLServer trusted(certificates.server_certificate().c_str(), certificates.server_key_file().c_str());
    httplib::SSLServer untrusted(certificates.self_signed_certificate().c_str(),
                                 certificates.self_signed_key_file().c_str());
    std::vector<std::thread> threads;
    std::vector<int> ports;
    for (auto* server : {&trusted, &untrusted}) {
        server->Get("/hello", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("hello", "text/plain");
        });
        ports.push_back(server->bind_to_any_port("127.0.0.1"));
        threads.emplace_back([server] { server->listen_after_bind(); });
        while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ConnectProxy proxy;
    {
        ScopedEnvironment environment{
            {"https_proxy", proxy.address().c_str()}, {"no_proxy", nullptr}, {"NO_PROXY", nullptr}};
        auto made = http::Client::make({"test-agent/1", std::chrono::seconds(10), 0, certificates.ca_file(), {}});
        ASSERT_TRUE(made.ok());
        for (const char* method : {"GET", "HEAD"}) {
            http::Request request;
            request.method = method;
            request.url = "https://127.0.0.1:" + std::to_string(ports[0]) + "/hello";
            const auto answer = made->send(request);
            if (!answer.ok()) {
                ADD_FAILURE() << method << ": " << answer.error();
                continue;
            }
            EXPECT_EQ(answer->status, 200) << method;
            EXPECT_FALSE(answer->body_error) << method << ": " << *answer->body_error;

            // The tunnel is made, and the server behind it is not trusted: no answer at all.
            request.url = "https://127.0.0.1:" + std::to_string(ports[1]) + "/hello";
            const auto refused = made->send(request);
            if (refused.ok()) {
                ADD_FAILURE() << method << " answered " << refused->status;
                continue;
            }
            EXPECT_NE(refused.error().find("certificate"), std::string::npos) << refused.error();
        }
        EXPECT_EQ(proxy.tunnels(), 4);
    }
    for (auto* server : {&trusted, &untrusted}) server->stop();
    for (auto& thread : threads) thread.join();
}

TEST(HttpProxy, ItsUserAndPasswordLeaveTheClientInNoText) {
    int closed_port = 0;
    ::close(listen_on_loopback(closed_port));
    const struct {
        std::string setting;
        std::string what_was_wrong;  // still said in the error
    } cases[] = {
        // libcurl names the whole setting when it cannot read it.
        {"http://alice:pa#ss@127.0.0.1:" + std::to_string(closed_port), "proxy"},
        {"http://alice:pa%23ss@127.0.0.1:" + std::to_string(closed_port), "connect"},
        {"alice:pa#ss@127.0.0.1:" + std::to_string(closed_port), "proxy"},
    };
    for (const auto& c : cases) {
        ScopedEnvironment environment{{"https_proxy", c.setting.c_str()}, {"no_proxy", nullptr}, {"NO_PROXY", nullptr}};
        std::string seen;
        auto made = http::Client::make(
            {"test-agent/1", std::chrono::seconds(5), 0, std::nullopt, [&](std::string_view text) { seen += text; }});
        ASSERT_TRUE(made.ok());
        http::Request request;
        request.url = "https://games.invalid/";
        const auto answer = made->send(request);
        ASSERT_FALSE(answer.ok()) << c.setting;
        EXPECT_NE(answer.error().find(c.what_was_wrong), std::string::npos) << answer.error();
        for (const std::string& text : {answer.error(), seen}) {
            EXPECT_EQ(text.find("pa#ss"), std::string::npos) << c.setting << ": " << text;
            EXPECT_EQ(text.find("pa%23ss"), std::string::npos) << c.setting << ": " << text;
            EXPECT_EQ(text.find("alice"), std::string::npos) << c.setting << ": " << text;
        }
    }
}

TEST(HttpProxy, CredentialsHiddenFromAnyText) {
    ScopedEnvironment environment{{"http_proxy", "http://me:secret@proxy:3128"},
                                  {"HTTPS_PROXY", "bob:pa%2Fss#x@proxy:3128/"},
                                  {"all_proxy", "socks5://proxy:1080"},
                                  {"https_proxy", nullptr},
                                  {"HTTP_PROXY", nullptr},
                                  {"ALL_PROXY", nullptr}};
    const std::pair<std::string, std::string> cases[] = {
        {"Unsupported proxy syntax in 'http://me:secret@proxy:3128'",
         "Unsupported proxy syntax in 'http://[hidden]@proxy:3128'"},
        {"Proxy auth using Basic with user 'me'", "Proxy auth using Basic with user 'me'"},  // too short to hide alone
        {"password secret here", "password [hidden] here"},
        {"bob:pa%2Fss#x and pa/ss#x", "[hidden] and [hidden]"},
        {"user 'bob'", "user '[hidden]'"},
        {"socks5://proxy:1080", "socks5://proxy:1080"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(http::hide_proxy_credentials(text), shown) << text;
}

TEST(HttpStatus, StandardPhrases) {
    EXPECT_EQ(http::status_text(404), "404 Not Found");
    EXPECT_EQ(http::status_text(503), "503 Service Unavailable");
    EXPECT_EQ(http::status_text(299), "299");
}

}  // namespace
