#include "platform/Messages.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <glib.h>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace platform {

namespace {

// Windows that exist now. A message is addressed by pointer, so a pointer is checked
// here before its liveness token is taken; a destroyed window's pointer is never used.
std::mutex g_windowsMutex;
std::set<const Window*> g_windows;
std::map<std::pair<const Window*, uintptr_t>, GSource*> g_timers;

std::atomic<Window*> g_mainWindow{nullptr};

struct Delivery {
    Window* window = nullptr;
    std::shared_ptr<bool> alive;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

bool IsAlive(const std::shared_ptr<bool>& alive) {
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    return *alive;
}

// Posted messages wait in one queue behind one GLib source, so a burst of posts (the
// worker reports progress many times per file) does not cost a main-loop wake-up and
// an iteration per message. A post wakes an idle loop at once; while posts keep
// coming, the loop looks at the queue every few milliseconds instead of being woken
// by each one, and delivers everything waiting in one dispatch.
constexpr gint64 kBurstWindowUs = 50 * 1000; // posts this close together form a burst
constexpr gint kBurstPollMs = 2;             // how late a message in a burst may arrive

struct PostedQueue {
    std::mutex mutex;
    std::deque<Delivery> waiting;
    gint64 lastPostUs = 0;
    bool loopWillLook = false; // the loop polls with a timeout: no wake-up needed
};

PostedQueue& Posted() {
    static PostedQueue* queue = new PostedQueue; // never destroyed: other threads may post late
    return *queue;
}

gboolean PreparePosted(GSource*, gint* timeout) {
    PostedQueue& queue = Posted();
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (!queue.waiting.empty()) {
        *timeout = 0;
        return TRUE;
    }
    queue.loopWillLook = g_get_monotonic_time() - queue.lastPostUs < kBurstWindowUs;
    *timeout = queue.loopWillLook ? kBurstPollMs : -1;
    return FALSE;
}

gboolean CheckPosted(GSource*) {
    PostedQueue& queue = Posted();
    std::lock_guard<std::mutex> lock(queue.mutex);
    return !queue.waiting.empty();
}

bool TakePosted(PostedQueue& queue, Delivery& delivery) {
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (queue.waiting.empty())
        return false;
    delivery = std::move(queue.waiting.front());
    queue.waiting.pop_front();
    return true;
}

gboolean DispatchPosted(GSource*, GSourceFunc, gpointer) {
    PostedQueue& queue = Posted();
    size_t budget = 0;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        budget = queue.waiting.size();
    }
    // Only what was waiting when the dispatch began: what handlers post meanwhile
    // waits for the next loop iteration, so timers and window events still get their
    // turn. One message at a time from the shared queue, so a handler that runs a
    // nested loop (a modal box) lets that loop deliver the next ones, still in order.
    Delivery delivery;
    for (; budget > 0 && TakePosted(queue, delivery); --budget) {
        if (IsAlive(delivery.alive))
            delivery.window->WindowProc(delivery.message, delivery.wParam, delivery.lParam);
    }
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_postedFuncs = {PreparePosted, CheckPosted, DispatchPosted,
                              nullptr,       nullptr,     nullptr};

void EnqueuePosted(Delivery delivery) {
    PostedQueue& queue = Posted();
    static std::once_flag attached;
    std::call_once(attached, [] {
        // Attached for the life of the process, like the queue it serves.
        GSource* source = g_source_new(&g_postedFuncs, sizeof(GSource));
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_can_recurse(source, TRUE);
        g_source_attach(source, g_main_context_default());
    });
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        wake = queue.waiting.empty() && !queue.loopWillLook;
        queue.waiting.push_back(std::move(delivery));
        queue.lastPostUs = g_get_monotonic_time();
    }
    if (wake)
        g_main_context_wakeup(g_main_context_default());
}

gboolean DeliverTimer(gpointer data) {
    const Delivery* delivery = static_cast<const Delivery*>(data);
    if (!IsAlive(delivery->alive))
        return G_SOURCE_REMOVE;
    delivery->window->WindowProc(WM_TIMER, delivery->wParam, 0);
    return G_SOURCE_CONTINUE;
}

void FreeDelivery(gpointer data) {
    delete static_cast<Delivery*>(data);
}

// Removes the timer source; the caller holds g_windowsMutex.
void DropTimerLocked(std::map<std::pair<const Window*, uintptr_t>, GSource*>::iterator it) {
    GSource* source = it->second;
    g_timers.erase(it);
    g_source_destroy(source);
    g_source_unref(source);
}

struct LoopState {
    std::mutex mutex;
    GMainLoop* loop = nullptr;
    bool quitPending = false;
    int code = 0;
};

gboolean QuitLoop(gpointer data) {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
}

void UnrefLoop(gpointer data) {
    g_main_loop_unref(static_cast<GMainLoop*>(data));
}

LoopState& Loop() {
    static LoopState* state = new LoopState; // never destroyed: other threads may post late
    return *state;
}

} // namespace

Window::Window() : m_alive(std::make_shared<bool>(true)) {
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    g_windows.insert(this);
}

Window::~Window() {
    Window* self = this;
    g_mainWindow.compare_exchange_strong(self, nullptr);
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    *m_alive = false;
    g_windows.erase(this);
    // A window's timers die with it.
    for (auto it = g_timers.lower_bound({this, 0});
         it != g_timers.end() && it->first.first == this;)
        DropTimerLocked(it++);
}

void SetMainWindow(Window* window) {
    g_mainWindow = window;
}

Window* GetMainWindow() {
    return g_mainWindow;
}

bool PostMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Delivery delivery{window, nullptr, message, wParam, lParam};
    {
        std::lock_guard<std::mutex> lock(g_windowsMutex);
        if (!window || !g_windows.count(window))
            return false;
        delivery.alive = window->Alive();
    }
    // Always queued, also on the UI thread itself: the handler never runs in place.
    EnqueuePosted(std::move(delivery));
    return true;
}

void SetTimer(Window* window, uintptr_t id, unsigned periodMs) {
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    if (!window || !g_windows.count(window))
        return;
    if (auto it = g_timers.find({window, id}); it != g_timers.end())
        DropTimerLocked(it);
    GSource* source = g_timeout_source_new(std::max(periodMs, 10u));
    g_source_set_callback(source, DeliverTimer,
                          new Delivery{window, window->Alive(), WM_TIMER, id, 0}, FreeDelivery);
    g_source_attach(source, g_main_context_default());
    g_timers[{window, id}] = source;
}

void KillTimer(Window* window, uintptr_t id) {
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    if (auto it = g_timers.find({window, id}); it != g_timers.end())
        DropTimerLocked(it);
}

int RunMessageLoop() {
    LoopState& state = Loop();
    GMainLoop* loop = nullptr;
    GMainLoop* outer = nullptr;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.quitPending) {
            state.quitPending = false;
            return state.code;
        }
        loop = g_main_loop_new(g_main_context_default(), FALSE);
        outer = state.loop;
        state.loop = loop;
    }
    g_main_loop_run(loop);
    std::lock_guard<std::mutex> lock(state.mutex);
    state.loop = outer;
    state.quitPending = false;
    g_main_loop_unref(loop);
    return state.code;
}

void PostQuitMessage(int code) {
    LoopState& state = Loop();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.code = code;
    // Queued behind what is already posted, like the quit message; a loop that is
    // about to start still sees it, where quitting it directly would be lost.
    if (state.loop)
        g_idle_add_full(G_PRIORITY_DEFAULT, QuitLoop, g_main_loop_ref(state.loop), UnrefLoop);
    else
        state.quitPending = true;
}

void PumpPendingMessages() {
    GMainContext* context = g_main_context_default();
    // Bounded, so a handler that keeps posting cannot hold the caller forever.
    for (int round = 0; round < 100000 && g_main_context_iteration(context, FALSE); ++round) {
    }
}

} // namespace platform
