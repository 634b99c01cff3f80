// The HTTP client against a real server on 127.0.0.1.

#include "http/http.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <string>
#include <thread>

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

TEST_F(HttpTest, OnlyHttpAndHttpsAreSpoken) {
    http::Request request;
    request.url = "file:///etc/passwd";
    EXPECT_FALSE(client(0).send(request).ok());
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

TEST(HttpStatus, StandardPhrases) {
    EXPECT_EQ(http::status_text(404), "404 Not Found");
    EXPECT_EQ(http::status_text(503), "503 Service Unavailable");
    EXPECT_EQ(http::status_text(299), "299");
}

}  // namespace
