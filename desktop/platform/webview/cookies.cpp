#include "webview/cookies.hpp"

#include <memory>

#include "gtk/gobject_ptr.hpp"

namespace webview {
namespace {

// The answer's home. The request holds one share of it until WebKit calls back, so a
// reply that comes after the caller gave up (or was cancelled) writes here, not into a
// returned stack frame.
struct Reply {
    bool done = false;
    std::optional<CookieList> cookies;
};

struct SourceDestroy {
    void operator()(GSource* source) const {
        g_source_destroy(source);
        g_source_unref(source);
    }
};
using OwnedSource = std::unique_ptr<GSource, SourceDestroy>;

struct CookieFree {
    void operator()(GList* list) const { g_list_free_full(list, GDestroyNotify(soup_cookie_free)); }
};
using OwnedCookies = std::unique_ptr<GList, CookieFree>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

void on_cookies(GObject* manager, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::shared_ptr<Reply>> share(static_cast<std::shared_ptr<Reply>*>(data));
    Reply& reply = **share;
    GError* raw_error = nullptr;
    OwnedCookies list(webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, &raw_error));
    const std::unique_ptr<GError, ErrorFree> error(raw_error);
    reply.done = true;
    if (error) return;
    CookieList cookies;
    for (GList* item = list.get(); item != nullptr; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        const char* name = soup_cookie_get_name(cookie);
        const char* value = soup_cookie_get_value(cookie);
        cookies.emplace_back(name != nullptr ? name : "", value != nullptr ? value : "");
    }
    reply.cookies = std::move(cookies);
}

gboolean on_time_up(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

// Holds the thread's default main context for the wait, unless this thread owns it
// already (as it does inside the running loop).
class ContextHold {
public:
    explicit ContextHold(GMainContext* context) : context_(context), owner_(g_main_context_is_owner(context) != FALSE) {
        if (!owner_) acquired_ = g_main_context_acquire(context) != FALSE;
    }
    ~ContextHold() {
        if (acquired_) g_main_context_release(context_);
    }
    ContextHold(const ContextHold&) = delete;
    ContextHold& operator=(const ContextHold&) = delete;
    bool held() const { return owner_ || acquired_; }

private:
    GMainContext* context_;
    bool owner_;
    bool acquired_ = false;
};

}  // namespace

std::optional<CookieList> cookies_for(WebKitWebView* view, const std::string& address,
                                      std::chrono::milliseconds limit) {
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view);
    if (data == nullptr) return std::nullopt;
    WebKitCookieManager* manager = webkit_website_data_manager_get_cookie_manager(data);
    if (manager == nullptr) return std::nullopt;

    GMainContext* context = g_main_context_default();
    const ContextHold hold(context);
    if (!hold.held()) return std::nullopt;

    auto reply = std::make_shared<Reply>();
    const GObjectPtr<GCancellable> cancel(g_cancellable_new());
    webkit_cookie_manager_get_cookies(manager, address.c_str(), cancel.get(), on_cookies,
                                      new std::shared_ptr<Reply>(reply));

    bool time_up = false;
    const OwnedSource timer(g_timeout_source_new(guint(limit.count())));
    g_source_set_callback(timer.get(), on_time_up, &time_up, nullptr);
    g_source_attach(timer.get(), context);
    while (!reply->done && !time_up) g_main_context_iteration(context, TRUE);
    if (!reply->done) {
        // The late answer still arrives, and lands in the reply's own storage.
        g_cancellable_cancel(cancel.get());
        return std::nullopt;
    }
    return std::move(reply->cookies);
}

}  // namespace webview
