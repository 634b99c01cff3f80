#pragma once

// The window shell: a GtkApplication-owned GLib main loop that delivers, one at a time on
// the main thread, the application's activation, window close requests and the events
// that any thread posts, and that sleeps until the next event or a deadline.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "gtk/gobject_ptr.hpp"
#include "loop/event_queue.hpp"
#include "loop/loop_types.hpp"

namespace shell {

// What the loop's creation says when GTK cannot open a display.
inline constexpr const char* no_display_error = "cannot open the display";

// Initialises GTK on this thread, as the loop's creation does, and names the kind of
// display it opened: "X11", "Wayland" or GDK's own name for another backend.
Result<std::string> open_display();

// The GTK found at run time: "GTK 3.24.38".
std::string toolkit_version();

// Wakes `context` from any thread; the function keeps the context alive, since proxies
// (and their queue) may outlive the loop.
std::function<void()> context_waker(GMainContext* context);

struct WindowAttributes {
    std::string title;
    int inner_width = 0;  // logical pixels
    int inner_height = 0;
    GdkPixbuf* icon = nullptr;  // borrowed; may be null
    bool visible = false;
    bool decorated = true;
    bool resizable = true;
    bool closable = true;
};

// A top-level window with the vertical content box that every shell window has.
struct Window {
    WindowId id = 0;
    GtkWindow* window = nullptr;
    GtkBox* content = nullptr;
};

// The type-erased core of the loop; EventLoop<Event> below adds the user event type.
class LoopCore {
public:
    using ShellEvent = std::variant<Activation, CloseRequested, Reopen, Wake>;

    // Initialises GTK on this thread. Fails when there is no display.
    static Result<std::unique_ptr<LoopCore>> create(const std::string& application_id);
    ~LoopCore();

    GMainContext* context() const { return context_; }
    Window create_window(const WindowAttributes& attributes);
    void destroy_window(const Window& window);

    // Runs until the handler asks to exit; returns its code, or 0 when another process
    // owns the application id (that process is activated instead).
    int run(std::function<bool()> has_user_event,
            std::function<void(std::optional<ShellEvent>, ControlFlow&)> dispatch);

private:
    LoopCore() = default;
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_activate(GApplication* application, gpointer self);

    friend struct SourceFuncs;
    GObjectPtr<GtkApplication> application_;
    GMainContext* context_ = nullptr;
    GSource* source_ = nullptr;
    std::deque<ShellEvent> shell_events_;
    std::function<bool()> has_user_event_;
    std::function<void(std::optional<ShellEvent>, ControlFlow&)> dispatch_;
    std::optional<Clock::time_point> deadline_;
    std::optional<int> exit_code_;
    WindowId next_window_id_ = 1;

public:
    // Used by the GSource callbacks.
    bool ready() const;
    void dispatch_one();
};

template <typename Event>
class EventLoop {
public:
    using ShellEvent = LoopCore::ShellEvent;
    // What the handler receives: a shell event, or an event some thread posted.
    using Delivered = std::variant<Activation, CloseRequested, Reopen, Wake, Event>;

    static Result<std::unique_ptr<EventLoop>> create(const std::string& application_id) {
        auto core = LoopCore::create(application_id);
        if (!core) return Error{core.error()};
        return std::unique_ptr<EventLoop>(new EventLoop(std::move(core.value())));
    }

    loop::Proxy<Event> proxy() const { return loop::Proxy<Event>(queue_); }
    Window create_window(const WindowAttributes& attributes) { return core_->create_window(attributes); }
    void destroy_window(const Window& window) { core_->destroy_window(window); }

    // `handler(delivered, flow)`; the flow says what the loop does after the call.
    template <typename Handler>
    int run(Handler handler) {
        int code = core_->run([this] { return !queue_->empty(); },
                              [this, &handler](std::optional<ShellEvent> shell_event, ControlFlow& flow) {
                                  if (shell_event) {
                                      std::visit([&](auto& e) { handler(Delivered(e), flow); }, *shell_event);
                                  } else if (auto event = queue_->take()) {
                                      handler(Delivered(std::move(*event)), flow);
                                  } else {
                                      handler(Delivered(Wake{}), flow);
                                  }
                              });
        queue_->close();
        return code;
    }

private:
    explicit EventLoop(std::unique_ptr<LoopCore> core)
        : core_(std::move(core)), queue_(std::make_shared<loop::EventQueue<Event>>(context_waker(core_->context()))) {}
    std::unique_ptr<LoopCore> core_;
    std::shared_ptr<loop::EventQueue<Event>> queue_;
};

enum class DialogLevel { warning, error };
enum class DialogButtons { ok, yes_no };

// A modal message dialog; returns true for Yes (and for OK). Runs a nested loop, during
// which the launcher's own events wait in their queue.
bool message_dialog(GtkWindow* parent, const std::string& title, const std::string& text, DialogLevel level,
                    DialogButtons buttons);

}  // namespace shell
