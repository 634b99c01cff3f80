#include "launcher/shell/main_window.hpp"

#include "launcher/shell/window.hpp"

MainWindow::MainWindow(shell::Window window) : window_(window) {
    // The window's content goes under an overlay, so that the announcer lies over the
    // page without moving it: a child of the box would take a row of its own.
    GtkWidget* content = GTK_WIDGET(window_.content);
    GtkWidget* overlay = gtk_overlay_new();
    g_object_ref(content);
    gtk_container_remove(GTK_CONTAINER(window_.window), content);
    gtk_container_add(GTK_CONTAINER(overlay), content);
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window_.window), overlay);
    gtk_widget_show(overlay);

    announcer_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_halign(announcer_, GTK_ALIGN_START);
    gtk_widget_set_valign(announcer_, GTK_ALIGN_START);
    gtk_widget_set_can_focus(announcer_, FALSE);
    atk_object_set_role(gtk_widget_get_accessible(announcer_), ATK_ROLE_NOTIFICATION);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), announcer_);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), announcer_, TRUE);
}

void MainWindow::show() { ::show(window_.window); }

void MainWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_.window)); }

std::string MainWindow::title() const {
    const char* title = gtk_window_get_title(window_.window);
    return title != nullptr ? title : "";
}

void MainWindow::warn(const std::string& title, const std::string& text) {
    shell::message_dialog(window_.window, title, text, shell::DialogLevel::warning, shell::DialogButtons::ok);
}

void MainWindow::announce(const std::string& text) {
    // A notification that becomes showing is read out with its name; hidden and shown
    // again at once, it is read each time and draws nothing.
    gtk_widget_hide(announcer_);
    atk_object_set_name(gtk_widget_get_accessible(announcer_), text.c_str());
    gtk_widget_show(announcer_);
}
