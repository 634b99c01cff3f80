/*
 * Brings the portal page back after failed loads, crashes and hangs. Signals from GTK and WebKit
 * and the view's load hooks arrive here and go on to `recovery_`, which decides what to do. It
 * answers with Actions, which `apply` carries out on the view and the bar, or, for a failed load,
 * with a plan that `load_failed` puts on the launcher's own page. Both work with `target_`, the
 * address the next load asks for. `hook` must run before the view is built and `attach` after it;
 * `planned` then announces a changed deadline, and `run_due` acts once it has come.
 */
#include "launcher/shell/page_recovery.hpp"

#include <gdk/gdkkeysyms.h>

#include <memory>
#include <random>

#include "launcher/core/log.hpp"
#include "launcher/page/interop.hpp"
#include "launcher/page/own_pages.hpp"
#include "launcher/shell/resources.hpp"

// The recovery logic compares error codes with constants of its own; if one differed from the
// library's value, the build stops here instead of a failure being judged wrongly at run time.
static_assert(recovery::io_error_cancelled == G_IO_ERROR_CANCELLED);
static_assert(recovery::io_error_host_not_found == G_IO_ERROR_HOST_NOT_FOUND);
static_assert(recovery::io_error_network_unreachable == G_IO_ERROR_NETWORK_UNREACHABLE);
static_assert(recovery::network_error_cancelled == WEBKIT_NETWORK_ERROR_CANCELLED);
static_assert(recovery::policy_error_restricted_port == WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT);

namespace {

// Positive, because GTK's own response ids are negative: a bar closed with Escape can then never
// be taken for one of these buttons.
enum BarResponse { bar_wait = 1, bar_reload = 2 };

// Falls back to the whole address when it doesn't parse or has no host, so the page always has
// something to name unless the address itself is empty.
std::string host_of(const std::string& address) {
    auto url = Url::parse(address);
    if (!url) return address;
    const std::string host = url->hostname();
    return host.empty() ? address : host;
}

bool network_available() { return g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE; }

recovery::LoadError load_error(const webview::LoadFailure& failure) {
    return recovery::LoadError{failure.domain, failure.code, failure.tls_errors, failure.http_status,
                               network_available()};
}

// The reason is the first that exists of HTTP status, message and error domain: a failure with
// status 503 ends in "HTTP 503" even when it carries a message too.
std::string failure_line(const webview::LoadFailure& failure) {
    std::string line = "Couldn't load " + recovery::loggable_address(failure.address) + ": ";
    if (failure.http_status)
        line += "HTTP " + std::to_string(*failure.http_status);
    else
        line += failure.message.empty() ? failure.domain : failure.message;
    return line;
}

// std::function needs a callable that can be copied, and copies must share one engine, or each
// would repeat the same numbers; hence the shared pointer. Values lie from 0 up to, but not
// including, 1.
std::function<double()> jitter_source() {
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

}  // namespace

PageRecovery::PageRecovery(std::string address, std::optional<Origin> origin, EventsProxy events)
    : target_(std::move(address)), origin_(std::move(origin)), events_(std::move(events)), recovery_(jitter_source()) {}

// The default network monitor belongs to GLib and outlives this object, so its handler must go, as
// must those on the window, the bar and the view: each holds a plain `this`. The pointers are
// still null if `attach` never ran.
PageRecovery::~PageRecovery() {
    g_cancellable_cancel(checks_.get());
    if (monitor_ != nullptr) g_signal_handlers_disconnect_by_data(monitor_, this);
    if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
    if (bar_ != nullptr) g_signal_handlers_disconnect_by_data(bar_, this);
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_->view(), this);
}

// The hooks keep `this`, so the object must stay at its address for as long as the view can call
// them. Both the status and the address must match before an answer is refused: another site's
// error page is shown as that site sent it.
void PageRecovery::hook(webview::Attributes& attributes) {
    attributes.refuse_answer = [this](const webview::Answer& answer) {
        return recovery::is_server_trouble(answer.status) && is_portal_page(answer.address, origin_);
    };
    attributes.on_load_failed = [this](const webview::LoadFailure& failure) { return load_failed(failure); };
    attributes.on_load_step = [this](webview::LoadStep step, const std::string& address, bool own_page) {
        load_step(step, address, own_page);
    };
}

void PageRecovery::attach(webview::WebView& view, GtkWindow* window, GtkBox* content) {
    view_ = &view;
    window_ = window;
    g_signal_connect(view.view(), "web-process-terminated", G_CALLBACK(on_terminated), this);
    g_signal_connect(view.view(), "notify::is-web-process-responsive", G_CALLBACK(on_responsive), this);
    g_signal_connect(view.view(), "button-press-event", G_CALLBACK(on_press), this);
    // Before the focused view gets the key, so that a page that hangs cannot swallow it.
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), this);

    // The bar is built once and stays hidden until `apply` shows it. Showing the bar doesn't show
    // its children, so the label is shown here already.
    const auto texts = own_pages::hang_bar();
    bar_ = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_WARNING);
    // An alert named by its message, so that a screen reader says it when it appears, as
    // it does a dialog; as a plain info bar it would stay silent until someone found it.
    AtkObject* accessible = gtk_widget_get_accessible(bar_);
    atk_object_set_role(accessible, ATK_ROLE_ALERT);
    atk_object_set_name(accessible, texts.message.c_str());
    GtkWidget* label = gtk_label_new(texts.message.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_widget_show(label);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_))), label);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar_), texts.wait.c_str(), bar_wait);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar_), texts.reload.c_str(), bar_reload);
    g_signal_connect(bar_, "response", G_CALLBACK(on_bar_response), this);
    gtk_box_pack_start(content, bar_, FALSE, FALSE, 0);
    // First in the box, the bar stands above the page and takes a row of its own.
    gtk_box_reorder_child(content, bar_, 0);

    monitor_ = g_network_monitor_get_default();
    // Taken before the first signal, so that `on_network_changed` has a state to compare with.
    network_available_ = g_network_monitor_get_network_available(monitor_) != FALSE;
    g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network_changed), this);
}

// Returns true only once the launcher's own page is up; on false nothing has changed, neither
// `target_` nor the plan. `view_` is used unchecked, so `attach` must have run before a load can
// fail.
bool PageRecovery::load_failed(const webview::LoadFailure& failure) {
    // Only the portal's own loads; another site's failure is that site's.
    if (!is_portal_page(failure.address, origin_)) return false;
    const auto cause = recovery::cause_of(load_error(failure));
    if (!cause) return false;
    log(failure_line(failure));
    std::optional<recovery::Milliseconds> retry_after;
    // Only a 503 has its Retry-After heeded; with a 429 the header is ignored. It may hold a
    // calendar date, so it is read against the system clock, while the plan itself runs on
    // recovery::Clock.
    if (failure.http_status == 503 && failure.retry_after) {
        retry_after = recovery::retry_after(*failure.retry_after, std::chrono::system_clock::now());
    }
    // From here on a planned try, F5 or the bar's Reload asks for the page that failed, not for
    // the address the launcher started with.
    target_ = failure.address;
    const auto plan = recovery_.failed(*cause, retry_after, recovery::Clock::now());
    const auto wait = plan.wait;
    if (wait) {
        log("Trying the portal again in " + std::to_string(wait->count()) + " ms");
    } else {
        log("Not trying the portal again by itself: " + std::string(plan.no_tries));
    }
    auto page = own_pages::cant_reach(
        *cause, host_of(failure.address), failure.http_status,
        failure.http_status ? "HTTP " + std::to_string(*failure.http_status) : failure.message, failure.address, wait);
    own_pages::introduce(page, introduced_);
    view_->show_own_page(own_pages::fill(launcher_page_template(), page), failure.address);
    planned();
    return true;
}

void PageRecovery::load_step(webview::LoadStep step, const std::string& address, bool own_page) {
    switch (step) {
        case webview::LoadStep::started:
            recovery_.load_started();
            break;
        case webview::LoadStep::committed:
            // The launcher's own page commits under the failed portal address, so the address
            // alone would make it look like a recovery; `own_page` tells the two apart.
            if (!own_page && is_portal_page(address, origin_)) {
                target_ = address;
                introduced_.clear();
                apply(recovery_.portal_committed(recovery::Clock::now()), "");
            }
            break;
        case webview::LoadStep::finished:
            recovery_.load_ended();
            // An own page may have replaced the portal by the time a load finishes, so the view is
            // asked as well before PortalLoaded goes out.
            if (!own_page && is_portal_page(address, origin_) && view_ != nullptr && !view_->showing_own_page()) {
                events_.post(event::PortalLoaded{});
            }
            break;
    }
    planned();
}

// Does nothing before `attach`. The order matters when several actions are set: the bar is hidden
// before it may be shown, and the portal is loaded last, so that the load isn't covered by the
// "stopped" page.
void PageRecovery::apply(const recovery::Actions& actions, const std::string& why) {
    if (view_ == nullptr) return;
    if (actions.hide_bar && bar_ != nullptr) gtk_widget_hide(bar_);
    if (actions.show_bar && bar_ != nullptr) {
        log("The games page isn't responding");
        gtk_widget_show(bar_);
    }
    if (actions.ask_page) view_->ask_for_sign_of_life(checks_.get(), on_sign_of_life, this);
    if (actions.stopped) {
        log("The games page stopped " + std::to_string(*actions.stopped) +
            " times in the last minute; reloading only when asked");
        auto page = own_pages::stopped(*actions.stopped, target_);
        own_pages::introduce(page, introduced_);
        view_->show_own_page(own_pages::fill(launcher_page_template(), page), target_);
    }
    if (actions.load_portal) {
        log(why + ": " + recovery::loggable_address(target_));
        view_->load(target_);
    }
    // `run_due` comes through here on the handler's pass; an event posted without any action would
    // make every idle pass cause another.
    if (actions != recovery::Actions{}) planned();
}

void PageRecovery::reload_asked(const std::string& why) { apply(recovery_.reload_asked(), why); }

void PageRecovery::window_shown() { apply(recovery_.shown(), "Trying the portal again (the window came forward)"); }

void PageRecovery::window_hidden() { recovery_.hidden(); }

// The deadline is read after `apply`, so it takes in whatever the actions changed. The log's try
// number is likewise the one after `due` has run.
std::optional<recovery::Clock::time_point> PageRecovery::run_due(recovery::Clock::time_point now) {
    const auto actions = recovery_.due(now);
    apply(actions, "Trying the portal again (try " + std::to_string(recovery_.tries()) + ")");
    return recovery_.next_deadline();
}

void PageRecovery::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    // Ended by the launcher itself (the bar's Reload), which loads the portal anyway.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    log(std::string("The games page's process ended: ") +
        (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit" : "it crashed"));
    self->apply(self->recovery_.crashed(recovery::Clock::now()), "Reloading the portal after its process ended");
}

void PageRecovery::on_responsive(GObject* object, GParamSpec*, gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    const bool answering = webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(object)) != FALSE;
    if (!answering) log("The games page stopped answering");
    self->apply(self->recovery_.responsive(answering, recovery::Clock::now()), "");
    // `apply` posts nothing for empty actions, yet a change in answering may have moved a
    // deadline, so the handler is told in any case.
    self->planned();
}

gboolean PageRecovery::on_press(GtkWidget*, GdkEventButton*, gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    self->apply(self->recovery_.pressed(recovery::Clock::now()), "");
    // The press is the page's as well.
    return FALSE;
}

void PageRecovery::on_sign_of_life(GObject* view, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value != nullptr) g_object_unref(value);
    // A cancelled check may arrive after this object is gone, so `data` must not be touched before
    // this is ruled out. Any other outcome, a script error included, counts as an answer.
    const bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error != nullptr) g_error_free(error);
    if (cancelled) return;
    auto* self = static_cast<PageRecovery*>(data);
    self->apply(self->recovery_.page_answered(recovery::Clock::now()), "");
}

void PageRecovery::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    // The signal also comes when one network replaces another; only a change from unavailable to
    // available starts a try.
    const bool came_back = available && !self->network_available_;
    self->network_available_ = available != FALSE;
    if (came_back) {
        log("The network is back");
        self->apply(self->recovery_.network_available(), "Trying the portal again (the network is back)");
    }
}

gboolean PageRecovery::on_key(GtkWidget*, GdkEventKey* key, gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    // The mask drops Caps Lock and Num Lock, and the lowered key makes "R" count as "r", so Ctrl+R
    // works with Caps Lock on. Ctrl+Shift+R and Shift+F5 don't match and go on to the page.
    const auto modifiers = key->state & gtk_accelerator_get_default_mod_mask();
    const guint symbol = gdk_keyval_to_lower(key->keyval);
    const bool f5 = key->keyval == GDK_KEY_F5 && modifiers == 0;
    const bool control_r = symbol == GDK_KEY_r && modifiers == GDK_CONTROL_MASK;
    if (!f5 && !control_r) return FALSE;
    self->reload_asked(f5 ? "Reloading the portal (F5)" : "Reloading the portal (Ctrl+R)");
    return TRUE;
}

void PageRecovery::on_bar_response(GtkInfoBar*, gint response, gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    if (response == bar_wait) {
        gtk_widget_hide(self->bar_);
        self->recovery_.wait_pressed(recovery::Clock::now());
        self->planned();
    } else if (response == bar_reload) {
        // A hung process couldn't carry out a load, so it is ended first. `on_terminated` ignores
        // this ending, which leaves `reload_asked` as the only one to load the portal.
        webkit_web_view_terminate_web_process(self->view_->view());
        self->reload_asked("Reloading the portal (the page wasn't responding)");
    }
}

// No origin check here, unlike in `load_failed`, since the page is the gateway's and not the
// portal's. Without a wait to pass on, the page gets std::nullopt, and the portal's own plan stays
// untouched.
bool show_sign_in_failure(webview::WebView& view, const webview::LoadFailure& failure) {
    const auto cause = recovery::cause_of(load_error(failure));
    if (!cause) return false;
    log("Sign-in: " + failure_line(failure));
    const auto page = own_pages::cant_reach(*cause, host_of(failure.address), failure.http_status, failure.message,
                                            failure.address, std::nullopt);
    view.show_own_page(own_pages::fill(launcher_page_template(), page), failure.address);
    return true;
}
