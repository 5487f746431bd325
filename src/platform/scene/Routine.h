// Timed routines: C++20 coroutines that a behaviour starts and the engine resumes once per frame.
// `co_await WaitForSeconds{0.5f}` waits game time; `co_await NextFrame{}` waits one frame. A
// routine belongs to its behaviour and is destroyed with it. Main thread only.
#pragma once

#include <cmath>
#include <coroutine>
#include <exception>
#include <limits>
#include <utility>

namespace Tarnivo {

class RoutineRunner;

// A routine's handle as the function that makes it returns it; hand it to StartRoutine.
class Routine {
  public:
    struct promise_type {
        const RoutineRunner* runner = nullptr;
        double wakeAt = 0;             // game time at which to resume
        double wakeSlack = 0;          // how far short of wakeAt still counts as there
        long long suspendedFrame = 0;  // never resumed in the frame that suspended it
        std::exception_ptr error;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        // Starts suspended: the runner resumes it at once, so it runs until its first wait
        // inside the call that started it.
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool done() const { return !handle_ || handle_.done(); }
    Handle handle() const { return handle_; }

  private:
    void Reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

// The clock routines wait on.
class RoutineRunner {
  public:
    virtual ~RoutineRunner() = default;
    virtual double RoutineTime() const = 0;
    virtual long long RoutineFrame() const = 0;
};

// Waits this many seconds of game time. The routine resumes in the first frame whose game time has
// reached the end of the wait.
struct WaitForSeconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        auto& p = h.promise();
        p.wakeAt = (p.runner ? p.runner->RoutineTime() : 0.0) + seconds;
        // The float is the nearest to the seconds meant (0.3f is 0.30000001): the wait ends on
        // the frame that reaches the seconds meant, within the float's own precision.
        p.wakeSlack = std::fabs(double(seconds)) * std::numeric_limits<float>::epsilon();
        p.suspendedFrame = p.runner ? p.runner->RoutineFrame() : 0;
    }
    void await_resume() const noexcept {}
};

// Waits until the next frame.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        auto& p = h.promise();
        p.wakeAt = p.runner ? p.runner->RoutineTime() : 0.0;
        p.suspendedFrame = p.runner ? p.runner->RoutineFrame() : 0;
    }
    void await_resume() const noexcept {}
};

}  // namespace Tarnivo
