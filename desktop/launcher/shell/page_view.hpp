#pragma once

// The page view: the web view on the portal page in the main window.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gtk/shell.hpp"
#include "launcher/core/events.hpp"
#include "launcher/core/ports.hpp"
#include "launcher/shell/page_recovery.hpp"
#include "url/url.hpp"
#include "webview/web_view.hpp"

// "nimbo-launcher" in the user's data folder, or nothing.
std::optional<std::filesystem::path> web_data_folder();

class PageView final : public PageViewPort {
public:
    PageView(std::unique_ptr<PageRecovery> recovery, std::unique_ptr<webview::WebView> view,
             GObjectPtr<WebKitWebContext> context, std::optional<Origin> launcher_origin);
    // Runs the script only while the committed page is the portal's: the launcher's
    // answers carry game addresses and the machine's facts, and another page may define
    // callbacks of the same names. The launcher's own pages are never the portal's.
    void run_script(const std::string& script) override;
    void window_shown() override { recovery_->window_shown(); }
    void window_hidden() override { recovery_->window_hidden(); }
    std::optional<std::chrono::steady_clock::time_point> run_due(std::chrono::steady_clock::time_point now) override {
        return recovery_->run_due(now);
    }
    void clear_website_data() override;
    std::optional<std::string> access_cookie(const std::string& game_url) override;
    WebKitWebView* view() const { return view_->view(); }
    // The web context that the sign-in view shares, so both see the same cookies.
    WebKitWebContext* context() const { return context_.get(); }

private:
    // In the order they depend on each other, each destroyed before what it uses: the
    // recovery lets go of the view's signals (and the view of its own, its hooks into the
    // recovery among them, before anything runs again), and the view needs its context
    // to the end.
    GObjectPtr<WebKitWebContext> context_;
    std::unique_ptr<webview::WebView> view_;
    std::unique_ptr<PageRecovery> recovery_;
    std::optional<Origin> launcher_origin_;
};

struct PageViewSetup {
    std::string address;
    std::string page_script;
    std::optional<Origin> launcher_origin;
    EventsProxy events;
    // Called with the new web context before any web process can start, for what only
    // the first may be told: whether the processes run in WebKit's sandbox.
    std::function<void(WebKitWebContext*)> prepare_context;
};

// Builds the page view into the main window; when it cannot be built, tells the user
// and ends the process with exit code 70.
std::unique_ptr<PageView> build_page_view(const shell::Window& window, PageViewSetup setup);

[[noreturn]] void page_unavailable(GtkWindow* window, const std::string& error);

// The bug tracker's page for the launcher.
std::string bug_tracker_address();
