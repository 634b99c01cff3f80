// Must not compile: the logic rooms have no GTK on their include path, so a GTK header
// included from one of them breaks the build instead of quietly linking the toolkit.
#include <gtk/gtk.h>

int gtk_probe() { return GTK_MAJOR_VERSION; }
