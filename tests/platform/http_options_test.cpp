// The HTTP client when the libcurl it runs with refuses an option, as an older one does
// with options it does not know. This executable defines curl_easy_setopt itself, so the
// client's calls reach the refusal below before libcurl's own.

#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdarg>
#include <string>
#include <thread>

#include "http/http.hpp"

namespace {

std::atomic<int> refused_option{-1};

}  // namespace

extern "C" CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
    va_list arguments;
    va_start(arguments, option);
    // Every option's value is a long, a pointer or a curl_off_t: one 64-bit word here.
    void* value = va_arg(arguments, void*);
    va_end(arguments);
    if (option == refused_option.load()) return CURLE_UNKNOWN_OPTION;
    using Real = CURLcode (*)(CURL*, CURLoption, ...);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "curl_easy_setopt"));
    return real(curl, option, value);
}

namespace {

TEST(HttpOptions, ARefusedSafetyOptionFailsTheRequestBeforeAnythingIsSent) {
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    httplib::Server server;
    std::atomic<int> reached{0};
    server.Get("/", [&](const httplib::Request&, httplib::Response& response) {
        ++reached;
        response.set_content("ok", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    auto made = http::Client::make({"test-agent/1", std::chrono::seconds(5), 0, "/dev/null", {}});
    ASSERT_TRUE(made.ok());
    http::Request request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    ASSERT_TRUE(made->send(request).ok());  // the shim passes every other option through
    ASSERT_EQ(reached, 1);

    const std::pair<CURLoption, std::string> cases[] = {
        {CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR"},
        {CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR"},
        {CURLOPT_SUPPRESS_CONNECT_HEADERS, "CURLOPT_SUPPRESS_CONNECT_HEADERS"},
        {CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER"},
        {CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST"},
        {CURLOPT_CAINFO, "CURLOPT_CAINFO"},
        {CURLOPT_OPENSOCKETFUNCTION, "CURLOPT_OPENSOCKETFUNCTION"},
        {CURLOPT_NOSIGNAL, "CURLOPT_NOSIGNAL"},
    };
    for (const auto& [option, name] : cases) {
        refused_option = option;
        const auto answer = made->send(request);
        if (answer.ok()) {
            ADD_FAILURE() << name << " refused, and the request went on";
            continue;
        }
        EXPECT_NE(answer.error().find(name), std::string::npos) << answer.error();
    }
    refused_option = -1;
    EXPECT_EQ(reached, 1) << "a request went out without its safety options";
    server.stop();
    thread.join();
}

}  // namespace
