#include "launcher/shell/page_view.hpp"

#include <cstdio>
#include <cstdlib>

#include "build_config.hpp"
#include "core/xdg.hpp"
#include "launcher/core/app.hpp"
#include "launcher/core/page_calls.hpp"
#include "launcher/page/interop.hpp"
#include "launcher/page/navigation.hpp"
#include "launcher/shell/open_outside.hpp"
#include "launcher/shell/sign_in.hpp"

std::optional<std::filesystem::path> web_data_folder() {
    auto data = xdg::data_folder();
    if (!data) return std::nullopt;
    return *data / "nimbo-launcher";
}

std::string bug_tracker_address() {
    return std::string("https://") + build_config::bug_tracker_host + "/tracker/category?appID=6";
}

PageView::PageView(std::unique_ptr<webview::WebView> view, GObjectPtr<WebKitWebContext> context,
                   std::optional<Origin> launcher_origin)
    : context_(std::move(context)), view_(std::move(view)), launcher_origin_(std::move(launcher_origin)) {}

void PageView::run_script(const std::string& script) {
    if (!is_portal_page(view_->committed_address(), launcher_origin_)) return;
    // A page may commit between here and the script's run; the page checks again.
    view_->run_script(page_calls::only_on(launcher_origin_->serialize(), script));
}

void PageView::clear_website_data() { view_->clear_website_data(); }

std::optional<std::string> PageView::access_cookie(const std::string& game_url) {
    return access_cookie_of(view(), game_url);
}

std::unique_ptr<PageView> build_page_view(const shell::Window& window, PageViewSetup setup) {
    GObjectPtr<WebKitWebContext> context = webview::make_context(web_data_folder());
    // One page and its few neighbours, never a history to go back through: the browser's
    // in-memory caches of pages and resources would hold memory the launcher never uses.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    webview::Attributes attributes;
    attributes.context = context.get();
    attributes.address = setup.address;
    attributes.initialization_script = std::move(setup.page_script);
    attributes.on_message = [origin = setup.launcher_origin,
                             events = setup.events](const webview::PageMessage& message) {
        // Both the document that posted and the page the view shows must be the portal:
        // a document that is leaving, or one posting while the portal loads, is not.
        if (!is_portal_page(message.committed_address, origin)) return;
        interop_request(message.text, message.document_address, origin, events);
    };
    attributes.navigation_rule = [events = setup.events](const std::string& address, bool user_gesture) {
        switch (navigation_decision(address, user_gesture)) {
            case Navigation::allow:
                return true;
            case Navigation::refuse:
                return false;
            case Navigation::refuse_and_open:
                events.post(event::Open{address});
                return false;
        }
        return false;
    };
    attributes.new_window_rule = [events = setup.events](const std::string& address, bool user_gesture) {
        // Without a person's click, a frame must not be able to open programs at all.
        if (user_gesture) events.post(event::Open{address});
    };
    auto built = webview::build_webview(std::move(attributes), window.content);
    if (!built) page_unavailable(window.window, built.error());
    return std::make_unique<PageView>(std::move(built.value()), std::move(context), setup.launcher_origin);
}

void page_unavailable(GtkWindow* window, const std::string& error) {
    std::fprintf(stderr, "Couldn't show the launcher page: %s\n", error.c_str());
    const std::string text = std::string(app::display_name) + " couldn't show its page.\n\n" + error +
                             "\n\nPlease report this so that we can fix it. Thank you!\nPressing Yes will open the "
                             "bug tracker in a browser window.";
    gtk_widget_hide(GTK_WIDGET(window));
    if (shell::message_dialog(nullptr, app::window_title(), text, shell::DialogLevel::error,
                              shell::DialogButtons::yes_no)) {
        open_outside(bug_tracker_address());
    }
    // Background threads are running already; static destructors must not run under them.
    std::fflush(nullptr);
    std::_Exit(70);
}
