#include "launcher/shell/main_window.hpp"

#include "launcher/shell/window.hpp"

void MainWindow::show() { ::show(window_.window); }

void MainWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_.window)); }

std::string MainWindow::title() const {
    const char* title = gtk_window_get_title(window_.window);
    return title != nullptr ? title : "";
}

void MainWindow::warn(const std::string& title, const std::string& text) {
    shell::message_dialog(window_.window, title, text, shell::DialogLevel::warning, shell::DialogButtons::ok);
}
