#include "launcher/shell/startup.hpp"

#include "launcher/core/app.hpp"

#include <glib.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "build_config.hpp"
#include "gtk/shell.hpp"
#include "launcher/core/handler.hpp"
#include "launcher/core/i18n.hpp"
#include "launcher/core/log.hpp"
#include "launcher/desktop_integration/desktop_integration.hpp"
#include "launcher/page/interop.hpp"
#include "launcher/page/page_script.hpp"
#include "launcher/play/player_command.hpp"
#include "launcher/report_form/report_requests.hpp"
#include "launcher/report_form/send_report.hpp"
#include "launcher/shell/main_window.hpp"
#include "launcher/shell/page_view.hpp"
#include "launcher/shell/ports.hpp"
#include "launcher/shell/resources.hpp"
#include "launcher/shell/sign_in.hpp"
#include "launcher/shell/window.hpp"
#include "launcher/startup/renderer.hpp"
#include "launcher/startup/sandbox.hpp"
#include "launcher/startup/single_instance.hpp"

namespace {

void set_renderer_environment() {
    const RendererEnvironment environment = renderer_environment();
    // Only this thread exists yet, so changing the environment is safe; every process the
    // launcher starts inherits it.
    if (auto reason = dmabuf_off_reason(environment)) {
        const std::string line = dmabuf_off_line(*reason) + "\n";
        std::fputs(line.c_str(), stderr);
        ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    } else if (dmabuf_off_without_gpu(environment)) {
        ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    }
}

// Every web process of the context runs in WebKit's sandbox when the probe found that it
// can start; where it can't, WebKit would end the launcher at the first web process, so
// the launcher runs without it and says so, with the fix. Only the AppImage's own image
// is added to what WebKit shows the processes, and the compositor's socket where WebKit's
// own rules miss it.
void confine_web_processes(WebKitWebContext* context, sandbox::Probe& probe) {
    const auto decision = sandbox::decide(probe.finish());
    if (!decision.on) {
        log(sandbox::off_line(decision));
        return;
    }
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    if (const auto image = sandbox::image_folder(variable("APPDIR"))) {
        webkit_web_context_add_path_to_sandbox(context, image->c_str(), TRUE);
    }
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) {
        if (const auto socket = sandbox::wayland_socket(variable("WAYLAND_DISPLAY"))) {
            webkit_web_context_add_path_to_sandbox(context, socket->c_str(), FALSE);
        }
    }
#endif
}

// The catalogues beside the running program, so that an installation, an AppImage and
// the build tree each find their own; the installation folder when there are none.
std::filesystem::path locale_folder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        if (auto near = i18n::locale_folder_near(program)) return *near;
    }
    return ORVANE_INSTALL_LOCALE_FOLDER;
}

static_assert(std::string_view(GETTEXT_PACKAGE) == i18n::domain);

}  // namespace

void run(std::optional<std::string> page_address, std::optional<std::filesystem::path> player_path,
         std::vector<std::string> player_arguments, ReportDestination reports_to) {
    i18n::enable(locale_folder());
    set_renderer_environment();
    // Held until the process ends: run never returns.
    auto instance = single_instance::Instance::claim();
    // bubblewrap's trial takes about as long as the toolkit's start, so both go at once.
    auto sandbox_probe = sandbox::Probe::start();

    const std::string address = page_address ? *page_address : app::default_page_address();
    player_arguments = player_command::extra_arguments(std::move(player_arguments));

    const auto origin = launcher_origin_of(address);
    LoopState state;
    install_ports(state, reports_to == ReportDestination::portal_on_this_machine ? reports::demo_report_server(origin)
                                                                                 : reports::release_report_server());
    PageScriptValues script_values;
    script_values.launcher_origin = origin ? origin->serialize() : "";
    script_values.smooth_motion = state.settings->smooth_motion();
    script_values.auto_scale = state.settings->auto_scale();
    script_values.game_urls_config = build_config::game_urls;
    std::string page_script = fill_page_script(page_script_template(), script_values);

    g_set_prgname(app::id);
    desktop_integration::install_in_background(app::id, app::display_name);

    auto created = shell::EventLoop<LauncherEvent>::create(app::id);
    if (!created) {
        std::fprintf(stderr, "%s: %s\n", app::display_name, created.error().c_str());
        std::exit(1);
    }
    auto& loop = *created.value();
    instance.listen(loop.proxy());

    shell::WindowAttributes attributes;
    attributes.title = app::window_title();
    attributes.inner_width = app::window_width;
    attributes.inner_height = app::window_height;
    attributes.visible = false;
    shell::Window window = loop.create_window(attributes);
    state.window = std::make_unique<MainWindow>(window);
    // The line's text is fixed, its last words included: tools that read the log know it.
    // It comes before the page view is built, so that a launcher that cannot build one
    // (and ends with 70) has written it too.
    log("Window shown; making its page view (WebView2 on Windows)");
    // The page starts loading before the window gets its icon and is fitted and shown:
    // starting WebKit's network and web processes takes longest, and they start while
    // this one goes on.
    auto page = build_page_view(window, PageViewSetup{address, std::move(page_script), origin, loop.proxy(),
                                                      [&sandbox_probe](WebKitWebContext* context) {
                                                          confine_web_processes(context, sandbox_probe);
                                                      }});
    if (const GObjectPtr<GdkPixbuf> icon = window_icon_pixbuf()) gtk_window_set_icon(window.window, icon.get());
    fit_on_screen(window.window);
    gtk_widget_show(GTK_WIDGET(window.window));

    // The sign-in view lives in the page view's context, so a login there is the page's too.
    WebKitWebContext* web_context = page->context();
    state.page = std::move(page);
    reports::watch_requests(loop.proxy());
    state.events = loop.proxy();
    GtkWindow* main_window = window.window;
    state.games =
        games_port([&loop, main_window, web_context](Game game, const std::string& login_address, EventsProxy events) {
            auto opened =
                SignIn::open(loop, main_window, web_context, std::move(game), login_address, std::move(events));
            if (!opened) return Result<std::unique_ptr<SignInPort>>(Error{opened.error()});
            return Result<std::unique_ptr<SignInPort>>(std::move(opened.value()));
        });
    state.player = Player{std::move(player_arguments), std::move(player_path)};

    const int code = loop.run([&state](auto delivered, shell::ControlFlow& flow) {
        handle(state, std::visit([](auto& e) -> HandlerEvent { return std::move(e); }, delivered), flow);
    });
    // Takes the icon off the tray and deletes its file.
    state.tray.reset();
    // Watchers, page readers and other detached threads may still be running and using
    // process-wide objects: end without running static destructors, output flushed.
    std::fflush(nullptr);
    std::_Exit(code);
}
