#pragma once

// The main window as the handler sees it.

#include <memory>
#include <string>

#include "gtk/shell.hpp"
#include "launcher/core/ports.hpp"

class MainWindow final : public MainWindowPort {
public:
    explicit MainWindow(shell::Window window);
    WindowId id() const override { return window_.id; }
    void show() override;
    void hide() override;
    std::string title() const override;
    void warn(const std::string& title, const std::string& text) override;
    void announce(const std::string& text) override;
    const shell::Window& shell_window() const { return window_; }

private:
    shell::Window window_;
    // An empty widget of the notification role over the page, taking no room and no
    // input; shown again with each text, which is what the reader speaks.
    GtkWidget* announcer_ = nullptr;
};
