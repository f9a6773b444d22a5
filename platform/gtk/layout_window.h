#pragma once
// GTK windows built from the layouts of app/layout.h (Splash and the please-wait window): twips
// become GTK's units at 15 twips a unit, which GTK itself scales with the desktop (GDK_SCALE);
// fonts in points follow the desktop's font resolution. "Arial", "MS Sans Serif" and the default
// dialog font become Liberation Sans, which has Arial's metrics. Each label is an accessible
// label named by its whole text.

#include <gtk/gtk.h>

#include "app/layout.h"

namespace dat::gtk {

// A hidden window with the layout's client size, place, caption and controls. A window without a
// title bar gets no decoration, no taskbar entry, the window type of a splash screen, and (when
// not sizable) a fixed dialog border, three units wide, drawn around its client area inside the
// window. Its close requests are refused: these windows have no handlers.
GtkWidget* BuildLayoutWindow(const WindowLayout& layout);

// Shows the window and returns once it has been painted and the display has taken the picture.
void ShowPainted(GtkWidget* window);

}  // namespace dat::gtk
