#pragma once

// The page view's recovery wiring: the web engine's load failures, crashes and hangs,
// the network monitor, F5 and Ctrl+R, and the bar over a page that hangs, handed to the
// recovery logic (launcher/page/recovery), whose answers it carries out. Its planned
// tries run from the handler's pass (`run_due`), so the loop keeps its one wait.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>

#include "gtk/gobject_ptr.hpp"
#include "launcher/core/events.hpp"
#include "launcher/page/recovery.hpp"
#include "url/url.hpp"
#include "webview/web_view.hpp"

class PageRecovery {
public:
    PageRecovery(std::string address, std::optional<Origin> origin, EventsProxy events);
    ~PageRecovery();
    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;

    // Fills the view's hooks; the view must be built with them before `attach`.
    void hook(webview::Attributes& attributes);
    // Starts watching the built view, the window and the network.
    void attach(webview::WebView& view, GtkWindow* window, GtkBox* content);

    void window_shown();
    void window_hidden();
    std::optional<recovery::Clock::time_point> run_due(recovery::Clock::time_point now);

private:
    bool load_failed(const webview::LoadFailure& failure);
    void load_step(webview::LoadStep step, const std::string& address, bool own_page);
    // `why` names a load of the portal in the log.
    void apply(const recovery::Actions& actions, const std::string& why);
    void reload_asked(const std::string& why);
    void planned() const { events_.post(event::PagePlanned{}); }

    static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static void on_responsive(GObject*, GParamSpec*, gpointer self);
    static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);
    static gboolean on_key(GtkWidget*, GdkEventKey* key, gpointer self);
    static gboolean on_press(GtkWidget*, GdkEventButton*, gpointer self);
    static void on_sign_of_life(GObject* view, GAsyncResult* result, gpointer self);
    static void on_bar_response(GtkInfoBar*, gint response, gpointer self);

    std::string target_;      // the address a try or reload asks for
    std::string introduced_;  // what the last own page said to a screen reader
    std::optional<Origin> origin_;
    EventsProxy events_;
    recovery::Recovery recovery_;
    webview::WebView* view_ = nullptr;
    GtkWindow* window_ = nullptr;
    GtkWidget* bar_ = nullptr;
    GNetworkMonitor* monitor_ = nullptr;
    // Cancelled on destruction, so that a late answer from the page never reaches this.
    GObjectPtr<GCancellable> checks_{g_cancellable_new()};
    bool network_available_ = true;
};

// The launcher's own "can't reach" page for the sign-in view: the gateway's host, a
// "Try again" button, no tries of its own. False when the failure is not one to show.
bool show_sign_in_failure(webview::WebView& view, const webview::LoadFailure& failure);
