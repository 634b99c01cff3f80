#include "launcher/shell/page_view.hpp"

#include <glib/gi18n-lib.h>

#include <cstdio>
#include <cstdlib>

#include "build_config.hpp"
#include "core/xdg.hpp"
#include "launcher/core/app.hpp"
#include "launcher/core/i18n.hpp"
#include "launcher/core/page_calls.hpp"
#include "launcher/page/interop.hpp"
#include "launcher/page/navigation.hpp"
#include "launcher/page/web_languages.hpp"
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

PageView::PageView(std::unique_ptr<PageRecovery> recovery, std::unique_ptr<webview::WebView> view,
                   GObjectPtr<WebKitWebContext> context, std::optional<Origin> launcher_origin)
    : context_(std::move(context)),
      view_(std::move(view)),
      recovery_(std::move(recovery)),
      launcher_origin_(std::move(launcher_origin)) {}

void PageView::run_script(const std::string& script) {
    if (view_->showing_own_page() || !is_portal_page(view_->committed_address(), launcher_origin_)) return;
    // A page may commit between here and the script's run; the page checks again.
    view_->run_script(page_calls::only_on(launcher_origin_->serialize(), script));
}

void PageView::clear_website_data() { view_->clear_website_data(); }

std::optional<std::string> PageView::access_cookie(const std::string& game_url) {
    return access_cookie_of(view(), game_url);
}

namespace {

// A portal that has the player's language serves it: the web view asks in the user's
// languages, which WebKit would otherwise take from the locale alone ("C" here).
void ask_in_user_languages(WebKitWebContext* context) {
    std::vector<std::string> names;
    for (const char* const* name = g_get_language_names(); *name != nullptr; ++name) names.emplace_back(*name);
    const auto tags = web_languages(names);
    if (tags.empty()) return;
    std::vector<const char*> list;
    for (const auto& tag : tags) list.push_back(tag.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
}

}  // namespace

std::unique_ptr<PageView> build_page_view(const shell::Window& window, PageViewSetup setup) {
    GObjectPtr<WebKitWebContext> context = webview::make_context(web_data_folder());
    if (setup.prepare_context) setup.prepare_context(context.get());
    ask_in_user_languages(context.get());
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
    auto recovery = std::make_unique<PageRecovery>(setup.address, setup.launcher_origin, setup.events);
    recovery->hook(attributes);
    auto built = webview::build_webview(std::move(attributes), window.content);
    if (!built) page_unavailable(window.window, built.error());
    recovery->attach(*built.value(), window.window, window.content);
    return std::make_unique<PageView>(std::move(recovery), std::move(built.value()), std::move(context),
                                      setup.launcher_origin);
}

void page_unavailable(GtkWindow* window, const std::string& error) {
    std::fprintf(stderr, "Couldn't show the launcher page: %s\n", error.c_str());
    // TRANSLATORS: %s is the program's name.
    const std::string text = i18n::fill(_("%s couldn't show its page."), {app::display_name}) + "\n\n" + error +
                             "\n\n" +
                             _("Please report this so that we can fix it. Thank you!\nPressing Yes will open the "
                               "bug tracker in a browser window.");
    gtk_widget_hide(GTK_WIDGET(window));
    if (shell::message_dialog(nullptr, app::window_title(), text, shell::DialogLevel::error,
                              shell::DialogButtons::yes_no)) {
        open_outside(bug_tracker_address());
    }
    // Background threads are running already; static destructors must not run under them.
    std::fflush(nullptr);
    std::_Exit(70);
}
