// A stand-in for the player program in the demo: it plays nothing, but it is started the
// way the real player is and shows what it was given, so that a Play in the demo portal
// ends in a window. `make run` installs it beside the launcher as nimbo_desktop.
//
// Its window is titled with the game's title and lists the movie's address, its
// parameters, the companion movies and the launcher's other options. Once the window is
// on screen it deletes its starting file (NIMBO_LAUNCHER_STARTING), which tells the
// launcher that the game has started. Closing the window ends it with status 0.

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct Companion {
    std::string address;
    std::string name;
};

// What the launcher said on the command line.
struct Started {
    std::string movie;
    std::string title;
    std::vector<std::pair<std::string, std::string>> parameters;
    std::vector<Companion> companions;
    bool beside = false;
    bool cookie = false;
    std::vector<std::string> options;
};

bool take(std::string_view argument, std::string_view prefix, std::string& value) {
    if (argument.substr(0, prefix.size()) != prefix) return false;
    value = std::string(argument.substr(prefix.size()));
    return true;
}

Started read_arguments(int argc, char** argv) {
    Started started;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        std::string value;
        if (i == 1 && argument.substr(0, 1) != "-") {
            started.movie = argv[i];
        } else if (take(argument, "--title=", value)) {
            started.title = value;
        } else if (take(argument, "--companion=", value)) {
            started.companions.push_back({value, ""});
        } else if (take(argument, "--companion-name=", value)) {
            if (!started.companions.empty()) started.companions.back().name = value;
        } else if (argument == "--companion-beside") {
            started.beside = true;
        } else if (take(argument, "--cookie=", value)) {
            // The site's access cookie is a secret: say that it came, never what it is.
            started.cookie = true;
        } else if (take(argument, "-P", value)) {
            const auto equals = value.find('=');
            started.parameters.emplace_back(value.substr(0, equals),
                                            equals == std::string::npos ? "" : value.substr(equals + 1));
        } else if (argument == "--tcp-connections" && i + 1 < argc) {
            started.options.push_back(std::string(argument) + " " + argv[++i]);
        } else {
            started.options.emplace_back(argument);
        }
    }
    return started;
}

GtkWidget* text_label(const std::string& text, const char* style = nullptr) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_widget_set_can_focus(label, FALSE);
    if (style != nullptr) gtk_style_context_add_class(gtk_widget_get_style_context(label), style);
    return label;
}

// One row of the facts: a muted name on the left, the lines of its value on the right.
void add_row(GtkGrid* grid, int& row, const char* name, const std::vector<std::string>& lines) {
    GtkWidget* heading = text_label(name, "name");
    gtk_widget_set_valign(heading, GTK_ALIGN_START);
    gtk_grid_attach(grid, heading, 0, row, 1, 1);
    GtkWidget* values = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    for (const auto& line : lines) gtk_box_pack_start(GTK_BOX(values), text_label(line, "value"), FALSE, FALSE, 0);
    if (lines.empty()) gtk_box_pack_start(GTK_BOX(values), text_label("none", "none"), FALSE, FALSE, 0);
    gtk_widget_set_hexpand(values, TRUE);
    gtk_grid_attach(grid, values, 1, row, 1, 1);
    ++row;
}

constexpr const char* style_sheet = R"(
window { background-color: #0d1020; color: #eef1ff; }
.stage { background-image: linear-gradient(135deg, #7cc4ff, #6f5cff); border-radius: 12px; padding: 18px; }
.stage label { color: #0d1020; }
.game { font-size: 20pt; font-weight: bold; }
.note { font-size: 10pt; }
.name { color: #9aa3c7; font-weight: bold; }
.value { font-family: monospace; }
.none { color: #6b7394; font-style: italic; }
)";

// The starting file goes once the window is really on screen: that is what the launcher
// waits for before it clears the game's starting note.
gboolean on_shown(GtkWidget*, GdkEvent*, gpointer) {
    if (const char* starting = std::getenv("NIMBO_LAUNCHER_STARTING"); starting != nullptr && *starting != '\0') {
        ::unlink(starting);
    }
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    // Read before GTK takes the options it knows, such as --display.
    const Started started = read_arguments(argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("nimbo_desktop (demo stand-in): no display to open a window on\n", stderr);
        return 1;
    }

    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, style_sheet, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    const std::string title = started.title.empty() ? "Nimbo" : started.title;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 420);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_shown), nullptr);

    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
    gtk_container_set_border_width(GTK_CONTAINER(page), 20);
    // Wrapped labels ask for the height they need at the narrowest width; a sensible
    // narrowest width keeps the window from growing as tall as the screen.
    gtk_widget_set_size_request(page, 560, -1);

    GtkWidget* stage = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_style_context_add_class(gtk_widget_get_style_context(stage), "stage");
    gtk_box_pack_start(GTK_BOX(stage), text_label(title, "game"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(stage),
                       text_label("The demo's stand-in for the Nimbo player: it shows what the launcher started it "
                                  "with, and plays nothing. Close this window to end the game.",
                                  "note"),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(page), stage, FALSE, FALSE, 0);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 10);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 16);
    int row = 0;
    add_row(GTK_GRID(grid), row, "Movie", {started.movie});
    std::vector<std::string> lines;
    for (const auto& [name, value] : started.parameters) lines.push_back(name + " = " + value);
    add_row(GTK_GRID(grid), row, "Parameters", lines);
    lines.clear();
    for (const auto& companion : started.companions) lines.push_back(companion.name + "  " + companion.address);
    if (started.beside && !started.companions.empty()) lines.emplace_back("(shown beside the movie)");
    add_row(GTK_GRID(grid), row, "Companions", lines);
    lines = started.options;
    if (started.cookie) lines.emplace_back("the site's access cookie");
    add_row(GTK_GRID(grid), row, "Options", lines);
    lines.clear();
    if (const char* key = std::getenv("NIMBO_LAUNCHER_GAME")) lines.emplace_back(key);
    add_row(GTK_GRID(grid), row, "Game key", lines);

    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), 160);
    gtk_container_add(GTK_CONTAINER(scroller), grid);
    gtk_box_pack_start(GTK_BOX(page), scroller, TRUE, TRUE, 0);

    gtk_container_add(GTK_CONTAINER(window), page);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
