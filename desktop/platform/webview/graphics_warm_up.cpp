#include "webview/graphics_warm_up.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <pthread.h>

#include <thread>

namespace webview {

void warm_up_graphics() {
    std::thread worker([] {
        // A display of its own, on no window system: the driver and its compiler are what
        // take the time, and they are the same ones WebKit's display loads. Where the
        // platform is missing or the display fails, WebKit simply loads them itself.
        auto get_display =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (get_display == nullptr) return;
        EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        // Left initialised: terminating it could unload the driver before WebKit has it.
        if (display != EGL_NO_DISPLAY) eglInitialize(display, nullptr, nullptr);
    });
    pthread_setname_np(worker.native_handle(), "graphics warm");
    worker.detach();
}

}  // namespace webview
