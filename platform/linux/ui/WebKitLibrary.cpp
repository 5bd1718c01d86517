#include "platform/linux/ui/WebKitLibrary.h"

#include <cstdio>
#include <dlfcn.h>

namespace platform::ui {

namespace {

// The library of the API the layer is compiled against (WebKitGTK 4.1 for GTK 3).
constexpr const char* kLibraryName = "libwebkit2gtk-4.1.so.0";

WebKitLibrary g_library;
bool g_tried = false;
bool g_loaded = false;

bool Load() {
    // Kept for the rest of the process: WebKit's processes and objects live as long.
    // Calls are bound when first made: the view uses a small part of what the library
    // and the hundred-odd below it import, and binding all of it up front is CPU time
    // between the window's first frame and the page.
    void* handle = dlopen(kLibraryName, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "varnoq: the web view cannot be shown: %s\n", dlerror());
        return false;
    }
    bool complete = true;
#define VARNOQ_WEBKIT_RESOLVE(name)                                                                \
    g_library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                    \
    if (!g_library.name) {                                                                         \
        std::fprintf(stderr, "varnoq: %s lacks %s\n", kLibraryName, #name);                        \
        complete = false;                                                                          \
    }
    VARNOQ_WEBKIT_FUNCTIONS(VARNOQ_WEBKIT_RESOLVE)
#undef VARNOQ_WEBKIT_RESOLVE
    return complete;
}

} // namespace

const WebKitLibrary* LoadWebKit() {
    if (!g_tried) {
        g_tried = true;
        g_loaded = Load();
    }
    return g_loaded ? &g_library : nullptr;
}

const WebKitLibrary& WebKit() {
    return g_library;
}

} // namespace platform::ui
