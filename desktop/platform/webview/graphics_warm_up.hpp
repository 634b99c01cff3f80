#pragma once

namespace webview {

// Loads the graphics driver on a thread of its own while the window and the page view are
// being made. WebKit loads it on the main thread in the middle of the page's first load,
// when the web and network processes are starting and every core is busy; loaded already,
// it is mapped and relocated once and WebKit finds it there. Call once, after the last
// change to the environment: the driver reads it while the main thread goes on.
void warm_up_graphics();

}  // namespace webview
