#pragma once

// The sign-in window: a small second window whose web view, in the page view's own web
// context (same cookies), shows the access gateway's login for a game that waits for it.
// It notices when the gateway sends the browser back to the game's host and posts
// SignedIn; the handler then reads the access cookie from it and plays the game again.
// The view is a foreign page's: it gets no page script, no message channel and no
// scripts from the launcher, opens no windows and hands nothing to the desktop.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "gtk/shell.hpp"
#include "launcher/core/events.hpp"
#include "launcher/core/ports.hpp"
#include "webview/web_view.hpp"

class SignIn final : public SignInPort {
public:
    // The window "Sign in to {game host}" loading `login_address`, a dialog of `parent`
    // (centred over it, kept above it), or the window system's, the web view's or the URL
    // parser's description of what failed. Nothing is left behind on failure.
    static Result<std::unique_ptr<SignIn>> open(shell::EventLoop<LauncherEvent>& loop, GtkWindow* parent,
                                                WebKitWebContext* context, Game game, const std::string& login_address,
                                                EventsProxy events);
    // Closes the window and its web view.
    ~SignIn() override;
    SignIn(const SignIn&) = delete;
    SignIn& operator=(const SignIn&) = delete;

    WindowId window_id() const override { return id_; }
    const Game& game() const override { return game_; }
    std::optional<std::string> access_cookie(const std::string& game_url) override;

private:
    struct WindowDestroy {
        void operator()(GtkWindow* window) const { gtk_widget_destroy(GTK_WIDGET(window)); }
    };

    SignIn() = default;
    Game game_;
    WindowId id_ = 0;
    // Declared before the view, so the view (and its handlers) go first.
    std::unique_ptr<GtkWindow, WindowDestroy> window_;
    std::unique_ptr<webview::WebView> view_;
};

inline constexpr int sign_in_width = 520;
inline constexpr int sign_in_height = 720;

// "CF_Authorization=<value>" from the cookies that `view` holds for `game_url`, or
// nothing: no such cookie, no answer from the cookie store within 5 seconds, or a failed
// request. Main thread only; other main-thread callbacks may run while it waits.
std::optional<std::string> access_cookie_of(WebKitWebView* view, const std::string& game_url);
