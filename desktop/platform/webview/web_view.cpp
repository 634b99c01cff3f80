#include "webview/web_view.hpp"

#include <libsoup/soup.h>

#include <utility>

namespace webview {

std::string engine_version() {
    return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
}

namespace {

// The message handler lives in an isolated world, where frames of other origins inside
// the page cannot reach it. The main frame's page speaks to it through `window.ipc`,
// which hands each text to the bridge in that world as a DOM event.
constexpr const char* bridge_world = "orvane-bridge";
constexpr const char* channel_name = "ipc";
constexpr const char* event_name = "orvane-ipc-message";
constexpr const char* sign_of_life_world = "orvane-sign-of-life";

constexpr const char* main_world_ipc = R"js((() => {
  const target = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Make = CustomEvent;
  const post = (text) => { dispatch.call(target, new Make("orvane-ipc-message", { detail: String(text) })); };
  Object.defineProperty(window, "ipc", {
    value: Object.freeze({ postMessage: Object.freeze(post) }),
    writable: false, configurable: false, enumerable: false,
  });
})();)js";

// Each text goes with the address of the document that posted it, read here, in the
// isolated world, where the page cannot reach. Texts longer than any message the
// launcher reads are not even handed over.
constexpr const char* isolated_bridge = R"js((() => {
  const channel = window.webkit.messageHandlers.ipc;
  const longest = 65536;
  document.addEventListener("orvane-ipc-message", (event) => {
    const text = event.detail;
    if (typeof text === "string" && text.length <= longest) channel.postMessage({ text, address: location.href });
  }, true);
})();)js";

std::optional<std::string> string_property(JSCValue* object, const char* name) {
    g_autoptr(JSCValue) value = jsc_value_object_get_property(object, name);
    if (value == nullptr || !jsc_value_is_string(value)) return std::nullopt;
    g_autofree char* text = jsc_value_to_string(value);
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

// Whether a response is one the view would save as a file rather than show.
bool would_download(WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    if (headers == nullptr) return false;
    g_autofree char* disposition = nullptr;
    return soup_message_headers_get_content_disposition(headers, &disposition, nullptr) && disposition != nullptr &&
           g_ascii_strcasecmp(disposition, "attachment") == 0;
}

void add_script(WebKitUserContentManager* manager, const char* source, const char* world) {
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

}  // namespace

GObjectPtr<WebKitWebContext> make_context(const std::optional<std::filesystem::path>& folder) {
    if (!folder) return GObjectPtr<WebKitWebContext>(webkit_web_context_new());
    const std::string path = folder->string();
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", path.c_str(), "base-cache-directory", path.c_str(), nullptr));
    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data.get()));
    const std::string cookies = (*folder / "cookies").string();
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
    return context;
}

WebView::~WebView() {
    if (context_ != nullptr) g_signal_handlers_disconnect_by_data(context_, this);
    if (view_) {
        g_signal_handlers_disconnect_by_data(view_.get(), this);
        WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_.get());
        g_signal_handlers_disconnect_by_data(manager, this);
    }
}

void WebView::run_script(const std::string& script) {
    // Scripts end in "void 0" so that a Promise result never reaches the result
    // conversion; the result is dropped anyway.
    const std::string text = script + ";void 0";
    webkit_web_view_evaluate_javascript(view_.get(), text.c_str(), gssize(text.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void WebView::ask_for_sign_of_life(GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
    webkit_web_view_evaluate_javascript(view_.get(), "void 0", -1, sign_of_life_world, nullptr, cancellable, done,
                                        data);
}

void WebView::clear_website_data() {
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view_.get());
    webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
}

void WebView::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* web_view = static_cast<WebView*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The launcher's own pages have no channel, whatever scripts the view put in them.
    if (web_view->own_page_ || !jsc_value_is_object(value) || !web_view->attributes_.on_message) return;
    auto text = string_property(value, "text");
    auto address = string_property(value, "address");
    if (!text || !address) return;
    web_view->attributes_.on_message(PageMessage{std::move(*text), std::move(*address), web_view->committed_address_});
}

void WebView::on_load_committed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer self) {
    // Only a commit changes the page whose document runs scripts and posts messages; a
    // load that has started may still fail or be replaced.
    if (load_event != WEBKIT_LOAD_COMMITTED) return;
    auto* web_view = static_cast<WebView*>(self);
    const char* uri = webkit_web_view_get_uri(view);
    web_view->committed_address_ = uri != nullptr ? uri : "";
    web_view->own_page_ = std::exchange(web_view->own_page_pending_, false);
    web_view->committed_since_start_ = true;
    web_view->refused_answer_.reset();
    web_view->tls_errors_ = 0;
    if (web_view->attributes_.on_load_step) {
        web_view->attributes_.on_load_step(LoadStep::committed, web_view->committed_address_, web_view->own_page_);
    }
}

void WebView::load(const std::string& address) {
    own_page_pending_ = false;
    refused_answer_.reset();
    webkit_web_view_load_uri(view_.get(), address.c_str());
}

void WebView::show_own_page(const std::string& html, const std::string& address) {
    own_page_pending_ = true;
    // No base address: the document is "about:blank" of an opaque origin, so neither the
    // page script nor the launcher's answers take it for the portal, while the view
    // keeps `address` as its own.
    webkit_web_view_load_alternate_html(view_.get(), html.c_str(), address.c_str(), nullptr);
}

gboolean WebView::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    auto* web_view = static_cast<WebView*>(self);
    web_view->failed_since_start_ = true;
    LoadFailure failure;
    failure.address = uri != nullptr ? uri : "";
    if (error != nullptr) {
        failure.domain = g_quark_to_string(error->domain);
        failure.code = error->code;
        failure.message = error->message != nullptr ? error->message : "";
    }
    failure.tls_errors = std::exchange(web_view->tls_errors_, 0);
    if (auto answer = std::exchange(web_view->refused_answer_, std::nullopt)) {
        failure.http_status = answer->status;
        failure.retry_after = answer->retry_after;
    }
    if (!web_view->attributes_.on_load_failed) return FALSE;
    return web_view->attributes_.on_load_failed(failure) ? TRUE : FALSE;
}

void WebView::report_silent_refusal() {
    // A port on the Fetch standard's list of bad ports (9, 25, 6000, …) is refused without
    // a load-failed: the load commits to an empty page. Said as the error the engine gives
    // when a redirect leads to such a port, so that the caller can tell the player.
    if (own_page_ || own_page_pending_ || failed_since_start_ || !committed_since_start_ ||
        committed_address_ != "about:blank" || started_address_.empty() || started_address_ == "about:blank" ||
        !attributes_.on_load_failed) {
        return;
    }
    LoadFailure failure;
    failure.address = started_address_;
    failure.domain = g_quark_to_string(WEBKIT_POLICY_ERROR);
    failure.code = WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT;
    failure.message = "the web engine showed an empty page instead (as it does for a port it won't use)";
    attributes_.on_load_failed(failure);
}

gboolean WebView::on_load_failed_with_tls_errors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags errors,
                                                 gpointer self) {
    // Never let through: the load fails, and its load-failed carries the flags.
    static_cast<WebView*>(self)->tls_errors_ = unsigned(errors) != 0 ? unsigned(errors) : 1U;
    return FALSE;
}

gboolean WebView::refuse_answer(WebKitPolicyDecision* decision) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!attributes_.refuse_answer || !webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
        return FALSE;
    }
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    Answer answer;
    const char* uri = webkit_uri_response_get_uri(response);
    answer.address = uri != nullptr ? uri : "";
    answer.status = int(webkit_uri_response_get_status_code(response));
    if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
        if (const char* value = soup_message_headers_get_one(headers, "Retry-After")) answer.retry_after = value;
    }
    if (!attributes_.refuse_answer(answer)) return FALSE;
    refused_answer_ = std::move(answer);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean WebView::refuse_download_response(WebKitPolicyDecision* decision) {
    if (!would_download(WEBKIT_RESPONSE_POLICY_DECISION(decision))) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void WebView::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    // Whatever still turns into a download (a link's download attribute, a blob saved
    // by script) ends here, before anything is written to the user's folders.
    webkit_download_cancel(download);
}

void WebView::refuse_downloads() {
    context_ = webkit_web_view_get_context(view_.get());
    g_signal_connect(context_, "download-started", G_CALLBACK(WebView::on_download_started), this);
}

gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
    auto* web_view = static_cast<WebView*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        return refuse_download_response(decision) || web_view->refuse_answer(decision);
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string address = uri != nullptr ? uri : "";
    const bool user_gesture = webkit_navigation_action_is_user_gesture(action);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        if (web_view->attributes_.new_window_rule) web_view->attributes_.new_window_rule(address, user_gesture);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (!web_view->attributes_.navigation_rule || web_view->attributes_.navigation_rule(address, user_gesture)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

GtkWidget* WebView::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    // window.open() comes here without a NEW_WINDOW_ACTION decision.
    auto* web_view = static_cast<WebView*>(self);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (web_view->attributes_.new_window_rule) {
        web_view->attributes_.new_window_rule(uri != nullptr ? uri : "",
                                              webkit_navigation_action_is_user_gesture(action));
    }
    return nullptr;
}

void WebView::on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self) {
    auto* web_view = static_cast<WebView*>(self);
    const char* uri = webkit_web_view_get_uri(web_view->view_.get());
    const std::string address = uri != nullptr ? uri : "";
    if (load_event == WEBKIT_LOAD_STARTED) {
        web_view->started_address_ = address;
        web_view->committed_since_start_ = false;
        web_view->failed_since_start_ = false;
        if (web_view->attributes_.on_load_step) {
            web_view->attributes_.on_load_step(LoadStep::started, address, web_view->own_page_pending_);
        }
    }
    if (load_event != WEBKIT_LOAD_FINISHED) return;
    web_view->report_silent_refusal();
    // A failed load's end, once the caller's own page is on its way, is that page's.
    const bool own = web_view->own_page_ || web_view->own_page_pending_;
    if (web_view->attributes_.on_load_step) web_view->attributes_.on_load_step(LoadStep::finished, address, own);
    // Only a finished load counts: at its start the address may still change by redirects.
    if (!own && web_view->attributes_.on_load_finished) web_view->attributes_.on_load_finished(address);
}

Result<std::unique_ptr<WebView>> build_webview(Attributes attributes, GtkBox* content) {
    g_return_val_if_fail(content != nullptr, Error{"Launcher window has a GTK box"});
    std::unique_ptr<WebView> web_view(new WebView());
    web_view->attributes_ = std::move(attributes);

    // One content manager per view, so the page address that comes with a message is
    // this view's own.
    GObjectPtr<WebKitUserContentManager> owned_manager(webkit_user_content_manager_new());
    WebKitUserContentManager* manager = owned_manager.get();
    if (web_view->attributes_.on_message) {
        if (!webkit_user_content_manager_register_script_message_handler_in_world(manager, channel_name,
                                                                                  bridge_world)) {
            return Error{"couldn't open the page's message channel"};
        }
        g_signal_connect(manager, "script-message-received::ipc", G_CALLBACK(WebView::on_script_message),
                         web_view.get());
        add_script(manager, main_world_ipc, nullptr);
        add_script(manager, isolated_bridge, bridge_world);
    }
    if (web_view->attributes_.initialization_script) {
        add_script(manager, web_view->attributes_.initialization_script->c_str(), nullptr);
    }

    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_view->attributes_.context,
                                                "user-content-manager", manager, nullptr));
    if (widget == nullptr) return Error{"couldn't make a web view"};
    web_view->view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
    g_signal_connect(widget, "decide-policy", G_CALLBACK(WebView::on_decide_policy), web_view.get());
    g_signal_connect(widget, "create", G_CALLBACK(WebView::on_create), web_view.get());
    g_signal_connect(widget, "load-changed", G_CALLBACK(WebView::on_load_changed), web_view.get());
    g_signal_connect(widget, "load-changed", G_CALLBACK(WebView::on_load_committed), web_view.get());
    g_signal_connect(widget, "load-failed", G_CALLBACK(WebView::on_load_failed), web_view.get());
    g_signal_connect(widget, "load-failed-with-tls-errors", G_CALLBACK(WebView::on_load_failed_with_tls_errors),
                     web_view.get());
    web_view->refuse_downloads();
    gtk_box_pack_start(content, widget, TRUE, TRUE, 0);
    gtk_widget_show(widget);
    webkit_web_view_load_uri(web_view->view_.get(), web_view->attributes_.address.c_str());
    return web_view;
}

}  // namespace webview
