// The page view with the real toolkit and engine, in a display of its own (run through
// tests/e2e/run-under-display): it can be destroyed while its window lives on. Its members
// go in the order they depend on each other, which AddressSanitizer's build checks.

#include "launcher/shell/page_view.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>

#include "loop/event_queue.hpp"
#include "temp_home.hpp"

namespace {

void pump(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(10000);
    }
}

TEST(PageView, IsDestroyedBeforeItsWindowWithoutReachingWhatWentBefore) {
    TempHome home;
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run through run-under-display";
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), content);
    gtk_widget_show_all(window);
    const shell::Window shell_window{1, GTK_WINDOW(window), GTK_BOX(content)};
    auto queue = std::make_shared<loop::EventQueue<LauncherEvent>>(nullptr);

    for (int round = 0; round < 2; ++round) {
        auto page = build_page_view(shell_window, PageViewSetup{"about:blank", "", std::nullopt, EventsProxy(queue)});
        ASSERT_NE(page, nullptr);
        pump(std::chrono::milliseconds(300));
        page->window_hidden();
        page->window_shown();
        page.reset();
        // The window, its box and whatever the page view put in it outlive it; the loop
        // goes on without reaching anything of the page view's.
        pump(std::chrono::milliseconds(100));
    }
    gtk_widget_destroy(window);
    pump(std::chrono::milliseconds(100));
}

}  // namespace
