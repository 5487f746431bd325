// Whether this program may start threads: the one question every piece of background work asks
// before it starts one. A web page built without pthreads (it must load from any static server,
// with no cross-origin isolation headers) cannot: there std::thread fails at run time, so the
// writer, the file search and the simulated radio's delivery run in slices on the main thread
// instead. Header only, depends on nothing; tests force the cooperative forms with
// ScopedNoThreads on the desktop.
#pragma once

#include <atomic>

namespace Tarnivo {

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool kPlatformHasThreads = false;
#else
inline constexpr bool kPlatformHasThreads = true;
#endif

namespace detail {
// How many ScopedNoThreads are alive.
inline std::atomic<int> noThreadsScopes{0};
}  // namespace detail

// False where a thread cannot be started (a web page without pthreads), or while a
// ScopedNoThreads is alive. Asked when the work starts: what already runs on a thread keeps it.
inline bool ThreadsAvailable() {
    return kPlatformHasThreads && detail::noThreadsScopes.load(std::memory_order_relaxed) == 0;
}

// Tests: while one is alive, ThreadsAvailable() is false, so the cooperative forms run here.
class ScopedNoThreads {
  public:
    ScopedNoThreads() { detail::noThreadsScopes.fetch_add(1, std::memory_order_relaxed); }
    ~ScopedNoThreads() { detail::noThreadsScopes.fetch_sub(1, std::memory_order_relaxed); }
    ScopedNoThreads(const ScopedNoThreads&) = delete;
    ScopedNoThreads& operator=(const ScopedNoThreads&) = delete;
};

}  // namespace Tarnivo
