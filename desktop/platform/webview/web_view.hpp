#pragma once

// A WebKitGTK web view built into a shell window's content box, with an initialization
// script, a message channel to native code, navigation, new-window and page-load hooks,
// and script evaluation.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "gtk/gobject_ptr.hpp"

namespace webview {

// The WebKitGTK found at run time: "WebKitGTK 2.50.1".
std::string engine_version();

// A web context whose web data (cookies in a text file "cookies", storage, caches) lives
// in `folder`; with no folder, WebKit's defaults apply. Owned by the caller.
GObjectPtr<WebKitWebContext> make_context(const std::optional<std::filesystem::path>& folder);

// One text that the main frame's page posted through `window.ipc.postMessage`.
struct PageMessage {
    std::string text;
    // The address of the document that posted it, as that document knows itself. The
    // page cannot change what the bridge reads, so a document that is leaving (while
    // the next page loads) still posts under its own address.
    std::string document_address;
    // The address of the page the view had committed to when the message arrived;
    // empty before the first commit.
    std::string committed_address;
};

// A main-frame load that failed, in the engine's words.
struct LoadFailure {
    std::string address;
    std::string domain;  // the error's GLib domain name
    int code = 0;
    std::string message;
    unsigned tls_errors = 0;  // GTlsCertificateFlags when the certificate was refused
    // Set when the answer itself was refused for its status (see `refuse_answer`).
    std::optional<int> http_status;
    std::optional<std::string> retry_after;
};

// The main resource's answer, before the view shows it.
struct Answer {
    std::string address;
    int status = 0;
    std::optional<std::string> retry_after;
};

enum class LoadStep { started, committed, finished };

struct Attributes {
    WebKitWebContext* context = nullptr;  // borrowed; null means the default context
    std::string address;
    // Injected into the main frame only, at document start of every page it loads.
    std::optional<std::string> initialization_script;
    // Gets each message that the main frame posted. Frames inside the page cannot post.
    // Without it the view has no message channel at all.
    std::function<void(const PageMessage& message)> on_message;
    // True allows the navigation of the view or of a frame in it. `user_gesture` tells a
    // person's click from a page's own doing.
    std::function<bool(const std::string& address, bool user_gesture)> navigation_rule;
    // The new window is always refused; the rule decides what happens instead.
    std::function<void(const std::string& address, bool user_gesture)> new_window_rule;
    // Called with the view's address each time a page has finished loading. Never for
    // a page the caller showed itself.
    std::function<void(const std::string& address)> on_load_finished;
    // True refuses the main resource's answer; the load then fails with it.
    std::function<bool(const Answer& answer)> refuse_answer;
    // A failed main-frame load, certificate errors included; true when the caller showed
    // its own page in place of the engine's. A load the engine ends on an empty page
    // without a word (a port it won't use) comes here too, as the policy error it stands for.
    std::function<bool(const LoadFailure& failure)> on_load_failed;
    // Every step of a main-frame load; `own_page` tells a page shown by `show_own_page`.
    std::function<void(LoadStep step, const std::string& address, bool own_page)> on_load_step;
};

class WebView {
public:
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    WebKitWebView* view() const { return view_.get(); }
    // Runs script text in the main frame; its result and errors are dropped.
    void run_script(const std::string& script);
    // Asks the page's process for a sign of life: an empty script in a world of its own,
    // which the page cannot see. `done` runs when the process answers or ends, or with
    // G_IO_ERROR_CANCELLED once `cancellable` is cancelled.
    void ask_for_sign_of_life(GCancellable* cancellable, GAsyncReadyCallback done, gpointer data);
    // The address of the page the main frame committed to last (not one still loading);
    // empty before the first commit.
    const std::string& committed_address() const { return committed_address_; }
    // Removes all website data of the view's context, for all time.
    void clear_website_data();
    void load(const std::string& address);
    // Shows `html` in place of `address`, which stays the view's address. The page gets
    // no message channel, the caller's scripts never run in it and its loads report no
    // finished page to `on_load_finished`.
    void show_own_page(const std::string& html, const std::string& address);
    // Whether the committed page is one that `show_own_page` showed.
    bool showing_own_page() const { return own_page_; }

private:
    friend Result<std::unique_ptr<WebView>> build_webview(Attributes attributes, GtkBox* content);
    WebView() = default;
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self);
    static void on_load_committed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
    static gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                                   GTlsCertificateFlags errors, gpointer self);
    gboolean refuse_answer(WebKitPolicyDecision* decision);
    void report_silent_refusal();
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static gboolean refuse_download_response(WebKitPolicyDecision* decision);
    void refuse_downloads();

    GObjectPtr<WebKitWebView> view_;       // owned by its GTK container too; we keep a reference
    WebKitWebContext* context_ = nullptr;  // the view's, borrowed
    Attributes attributes_;
    std::string committed_address_;
    bool own_page_ = false;          // the committed page is the caller's own
    bool own_page_pending_ = false;  // the caller's own page is loading
    // The load in progress: the address it was started for, and what it did so far.
    std::string started_address_;
    bool committed_since_start_ = false;
    bool failed_since_start_ = false;
    unsigned tls_errors_ = 0;  // of the certificate just refused, for the load-failed that follows
    std::optional<Answer> refused_answer_;
};

Result<std::unique_ptr<WebView>> build_webview(Attributes attributes, GtkBox* content);

}  // namespace webview
