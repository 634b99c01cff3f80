#include "webview/web_view.hpp"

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

constexpr const char* isolated_bridge = R"js((() => {
  const channel = window.webkit.messageHandlers.ipc;
  document.addEventListener("orvane-ipc-message", (event) => {
    if (typeof event.detail === "string") channel.postMessage(event.detail);
  }, true);
})();)js";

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

void WebView::clear_website_data() {
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view_.get());
    webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
}

void WebView::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* web_view = static_cast<WebView*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value) || !web_view->attributes_.on_message) return;
    g_autofree char* text = jsc_value_to_string(value);
    const char* uri = webkit_web_view_get_uri(web_view->view_.get());
    web_view->attributes_.on_message(text != nullptr ? text : "", uri != nullptr ? uri : "");
}

gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
    auto* web_view = static_cast<WebView*>(self);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;  // responses keep WebKit's default handling
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string address = uri != nullptr ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        if (web_view->attributes_.new_window_rule) web_view->attributes_.new_window_rule(address);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (!web_view->attributes_.navigation_rule || web_view->attributes_.navigation_rule(address)) {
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
    if (web_view->attributes_.new_window_rule) web_view->attributes_.new_window_rule(uri != nullptr ? uri : "");
    return nullptr;
}

void WebView::on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self) {
    // Only a finished load counts: at its start the address may still change by redirects.
    auto* web_view = static_cast<WebView*>(self);
    if (load_event != WEBKIT_LOAD_FINISHED || !web_view->attributes_.on_load_finished) return;
    const char* uri = webkit_web_view_get_uri(web_view->view_.get());
    web_view->attributes_.on_load_finished(uri != nullptr ? uri : "");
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
    gtk_box_pack_start(content, widget, TRUE, TRUE, 0);
    gtk_widget_show(widget);
    webkit_web_view_load_uri(web_view->view_.get(), web_view->attributes_.address.c_str());
    return web_view;
}

}  // namespace webview
