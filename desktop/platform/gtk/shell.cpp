/*
 * Runs the GTK main loop around a single custom GSource that feeds the handler. GTK signals only
 * queue shell events; the source reports itself ready when an event is queued or the deadline has
 * passed, and each dispatch hands over at most one event. The handler's answer then sets the next
 * deadline or ends the loop. GLib holds raw pointers to the core, so the core must stay at one
 * address and outlive its windows' signals. Apart from the waker, all of it belongs on the main
 * thread.
 */
#include "gtk/shell.hpp"

#include <chrono>

namespace shell {

std::function<void()> context_waker(GMainContext* context) {
    // Each copy of the returned function shares this one reference, and the last copy to go
    // releases it.
    std::shared_ptr<GMainContext> owner(g_main_context_ref(context), g_main_context_unref);
    return [owner] { g_main_context_wakeup(owner.get()); };
}

Result<std::string> open_display() {
    if (!gtk_init_check(nullptr, nullptr)) return Error{no_display_error};
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return Error{no_display_error};
    const std::string type = G_OBJECT_TYPE_NAME(display);
    // Matches part of GDK's type name, such as "GdkX11Display" or "GdkWaylandDisplay".
    if (type.find("X11") != std::string::npos) return std::string("X11");
    if (type.find("Wayland") != std::string::npos) return std::string("Wayland");
    return type;
}

std::string toolkit_version() {
    return "GTK " + std::to_string(gtk_get_major_version()) + "." + std::to_string(gtk_get_minor_version()) + "." +
           std::to_string(gtk_get_micro_version());
}

// Connects GLib's C callbacks to LoopCore, whose pointer travels in the extra space GLib allocates
// behind its own source header.
struct SourceFuncs {
    struct Source {
        // Must stay the first member: GLib hands back a GSource pointer, and the casts below rely
        // on both starting at the same address.
        GSource base;
        LoopCore* core;
    };

    static gboolean prepare(GSource* source, gint* timeout) {
        *timeout = -1;
        // The timeout of -1 puts no limit on the sleep; a deadline ends it through the source's
        // ready time instead.
        return reinterpret_cast<Source*>(source)->core->ready();
    }
    static gboolean check(GSource* source) { return reinterpret_cast<Source*>(source)->core->ready(); }
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
        reinterpret_cast<Source*>(source)->core->dispatch_one();
        // Keeps the source attached for the next event.
        return G_SOURCE_CONTINUE;
    }
    static inline GSourceFuncs funcs = {prepare, check, dispatch, nullptr, nullptr, nullptr};
};

Result<std::unique_ptr<LoopCore>> LoopCore::create(const std::string& application_id) {
    if (!gtk_init_check(nullptr, nullptr)) return Error{no_display_error};
    std::unique_ptr<LoopCore> core(new LoopCore());
    core->context_ = g_main_context_default();
    core->application_.reset(gtk_application_new(application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    // The raw pointer stays valid when the unique_ptr is moved to the caller, since the core
    // itself does not move on the heap.
    g_signal_connect(core->application_.get(), "activate", G_CALLBACK(on_activate), core.get());

    // One source carries both the posted events and the handler's deadline (as its ready
    // time), so the loop needs no other timer.
    core->source_ = g_source_new(&SourceFuncs::funcs, sizeof(SourceFuncs::Source));
    reinterpret_cast<SourceFuncs::Source*>(core->source_)->core = core.get();
    // When the handler opens a nested loop, as message_dialog does, this source is not dispatched
    // again inside it, so the handler is never re-entered from here.
    g_source_set_can_recurse(core->source_, FALSE);
    g_source_attach(core->source_, core->context_);
    return core;
}

LoopCore::~LoopCore() {
    if (source_ != nullptr) {
        // Destroying detaches the source from the context, so no callback can reach the dead core;
        // the unref then drops the reference from g_source_new.
        g_source_destroy(source_);
        g_source_unref(source_);
    }
}

Window LoopCore::create_window(const WindowAttributes& attributes) {
    Window window;
    // Ids start at 1, so the 0 of a default Window matches no created window.
    window.id = next_window_id_++;
    window.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window.window, attributes.title.c_str());
    gtk_window_set_default_size(window.window, attributes.inner_width, attributes.inner_height);
    if (attributes.icon != nullptr) gtk_window_set_icon(window.window, attributes.icon);
    gtk_window_set_decorated(window.window, attributes.decorated);
    gtk_window_set_resizable(window.window, attributes.resizable);
    gtk_window_set_deletable(window.window, attributes.closable);
    window.content = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_container_add(GTK_CONTAINER(window.window), GTK_WIDGET(window.content));
    gtk_widget_show(GTK_WIDGET(window.content));
    // The id is stored in the pointer value itself, so on_delete can name the window without a
    // lookup table and nothing needs freeing.
    g_object_set_data(G_OBJECT(window.window), "shell-window-id", GSIZE_TO_POINTER(window.id));
    g_signal_connect(window.window, "delete-event", G_CALLBACK(on_delete), this);
    if (attributes.visible) gtk_widget_show(GTK_WIDGET(window.window));
    return window;
}

void LoopCore::destroy_window(const Window& window) {
    // The caller's struct is not cleared, so its pointers must not be used after this.
    if (window.window != nullptr) gtk_widget_destroy(GTK_WIDGET(window.window));
}

gboolean LoopCore::on_delete(GtkWidget* widget, GdkEvent*, gpointer self) {
    auto* core = static_cast<LoopCore*>(self);
    auto id = WindowId(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(widget), "shell-window-id")));
    core->shell_events_.push_back(CloseRequested{id});
    // The handler decides what a close means; the window is never destroyed by GTK itself.
    return TRUE;
}

void LoopCore::on_activate(GApplication*, gpointer self) {
    // No wake-up is needed: the signal arrives on the loop's own thread, and prepare looks at the
    // queue before the next sleep.
    static_cast<LoopCore*>(self)->shell_events_.push_back(Activation{});
}

bool LoopCore::ready() const {
    // After an exit request nothing more is delivered, even if events remain queued.
    if (exit_code_) return false;
    if (!shell_events_.empty() || (has_user_event_ && has_user_event_())) return true;
    return deadline_ && Clock::now() >= *deadline_;
}

void LoopCore::dispatch_one() {
    if (exit_code_) return;
    std::optional<ShellEvent> shell_event;
    if (!shell_events_.empty()) {
        // Taken off the queue before the handler runs, so events queued meanwhile are kept behind
        // it. Those left over keep ready() true for the next round.
        shell_event = shell_events_.front();
        shell_events_.pop_front();
    }
    // Starts as wait on every call, so a deadline must be asked for again each time or it is
    // dropped.
    ControlFlow flow = ControlFlow::wait();
    // An empty shell_event tells the callback to look for a posted event, or else to treat the
    // call as a plain wake-up.
    dispatch_(shell_event, flow);
    switch (flow.kind()) {
        case ControlFlow::Kind::wait:
            deadline_.reset();
            // A ready time of -1 switches the timer off.
            g_source_set_ready_time(source_, -1);
            break;
        case ControlFlow::Kind::wait_until: {
            deadline_ = flow.deadline();
            auto micros = std::chrono::duration_cast<std::chrono::microseconds>(flow.deadline().time_since_epoch());
            // GLib compares this with its monotonic clock in microseconds, so Clock must count
            // from the same start.
            g_source_set_ready_time(source_, micros.count());
            break;
        }
        case ControlFlow::Kind::exit:
            exit_code_ = flow.exit_code();
            // Balances the hold taken in run; the quit then makes g_application_run return.
            g_application_release(G_APPLICATION(application_.get()));
            g_application_quit(G_APPLICATION(application_.get()));
            break;
    }
}

int LoopCore::run(std::function<bool()> has_user_event,
                  std::function<void(std::optional<ShellEvent>, ControlFlow&)> dispatch) {
    has_user_event_ = std::move(has_user_event);
    dispatch_ = std::move(dispatch);
    // The loop lives while the handler wants it, not while windows are attached.
    g_application_hold(G_APPLICATION(application_.get()));
    int status = g_application_run(G_APPLICATION(application_.get()), 0, nullptr);
    // In a second process with the same application id, g_application_run returns at once after
    // activating the first, without the handler having run.
    if (g_application_get_is_remote(G_APPLICATION(application_.get()))) return 0;
    if (exit_code_) return *exit_code_;
    return status;
}

bool message_dialog(GtkWindow* parent, const std::string& title, const std::string& text, DialogLevel level,
                    DialogButtons buttons) {
    // The text goes in through "%s", so a percent sign in it is not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        level == DialogLevel::error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_WARNING,
        buttons == DialogButtons::yes_no ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // A screen reader names a dialog by its accessible name, which GTK sets to the
    // message type's word ("Warning", "Error", "Question"); the title says whose it is.
    if (!title.empty()) atk_object_set_name(gtk_widget_get_accessible(dialog), title.c_str());
    // Wide enough that the title, the launcher's name and version, is not cut short.
    gtk_window_set_default_size(GTK_WINDOW(dialog), 420, -1);
    if (parent == nullptr) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // Blocks in a nested main loop until an answer comes; closing the dialog gives another
    // response, which counts as false even with only an OK button.
    const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return answer == GTK_RESPONSE_YES || answer == GTK_RESPONSE_OK;
}

}  // namespace shell
