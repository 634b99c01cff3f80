#include "launcher/shell/sign_in.hpp"

#include <glib/gi18n-lib.h>

#include <chrono>

#include "gtk/gobject_ptr.hpp"
#include "launcher/core/i18n.hpp"
#include "launcher/page/sign_in_rules.hpp"
#include "launcher/shell/page_recovery.hpp"
#include "launcher/shell/window.hpp"
#include "url/url.hpp"
#include "webview/cookies.hpp"

namespace {

// A cookie store that never answers must not freeze the launcher: the play goes on
// without a cookie instead.
constexpr std::chrono::seconds cookie_wait{5};

}  // namespace

std::optional<std::string> access_cookie_of(WebKitWebView* view, const std::string& game_url) {
    const auto cookies = webview::cookies_for(view, game_url, cookie_wait);
    if (!cookies) return std::nullopt;
    return sign_in::access_cookie(*cookies);
}

Result<std::unique_ptr<SignIn>> SignIn::open(shell::EventLoop<LauncherEvent>& loop, GtkWindow* parent,
                                             WebKitWebContext* context, Game game, const std::string& login_address,
                                             EventsProxy events) {
    const auto address = Url::parse(game.url);
    if (!address) return Error{address.error()};
    const std::string game_host(address->host().value_or(""));
    if (!sign_in::is_login_page(login_address)) return Error{_("the gateway's login isn't a web page")};

    std::unique_ptr<SignIn> sign_in(new SignIn());
    shell::WindowAttributes attributes;
    // TRANSLATORS: the sign-in window's title; %s is the game's host name.
    attributes.title = i18n::fill(_("Sign in to %s"), {game_host});
    attributes.inner_width = sign_in_width;
    attributes.inner_height = sign_in_height;
    const auto icon = window_icon_pixbuf();
    attributes.icon = icon.get();
    attributes.visible = false;
    const shell::Window window = loop.create_window(attributes);
    sign_in->window_.reset(window.window);
    if (window.window == nullptr || window.content == nullptr) return Error{_("couldn't make the sign-in window")};
    sign_in->id_ = window.id;
    // Transient for the main window, so that window managers place it over that window
    // and screen readers know whose dialog it is.
    if (parent != nullptr) {
        gtk_window_set_transient_for(window.window, parent);
        gtk_window_set_position(window.window, GTK_WIN_POS_CENTER_ON_PARENT);
    }
    fit_on_screen(window.window);

    webview::Attributes view;
    view.context = context;
    view.address = login_address;
    // The sign-in view opens nothing outside, so a person's click changes nothing here.
    const shell::WindowId window_id = window.id;
    view.navigation_rule = [game_host, events, window_id](const std::string& target, bool) {
        switch (sign_in::navigation(target, game_host)) {
            case sign_in::Navigation::allow:
                return true;
            case sign_in::Navigation::complete:
                // Dropped without a word when the loop has ended.
                events.post(event::SignedIn{window_id});
                return false;
            case sign_in::Navigation::refuse:
                return false;
        }
        return false;
    };
    view.on_load_finished = [game_host, events, window_id](const std::string& loaded) {
        if (sign_in::is_completion(loaded, game_host)) events.post(event::SignedIn{window_id});
    };
    // The launcher's own "can't reach" page, which never counts as the sign-in's end.
    view.on_load_failed = [self = sign_in.get()](const webview::LoadFailure& failure) {
        return self->view_ != nullptr && show_sign_in_failure(*self->view_, failure);
    };
    // No new-window rule: pop-ups are refused and nothing opens in their place.
    auto built = webview::build_webview(std::move(view), window.content);
    if (!built) return Error{built.error()};
    sign_in->view_ = std::move(built.value());
    sign_in->game_ = std::move(game);
    gtk_widget_show(GTK_WIDGET(window.window));
    return sign_in;
}

SignIn::~SignIn() {
    view_.reset();
    window_.reset();
}

std::optional<std::string> SignIn::access_cookie(const std::string& game_url) {
    return access_cookie_of(view_->view(), game_url);
}
