// Crash tests of saves: a forked child that saves all the time, killed with SIGKILL after a while,
// and the values it reported saved before it died. Test-only.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace Tarnivo::Testing {

// Runs `save(report)` in a child process (it must not return; it writes each value of T it has
// been told is saved to the descriptor `report`), kills it after `delay` and returns the last value
// it reported (nullopt: none). A child that ended before it was killed fails the test.
template <class T>
std::optional<T> LastReportBeforeKill(std::chrono::milliseconds delay,
                                      const std::function<void(int report)>& save) {
    int pipe[2];
    if (::pipe(pipe) != 0) {
        ADD_FAILURE() << "pipe failed";
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        ::alarm(20);  // a child that is never killed does not outlive the test
        save(pipe[1]);
        ::_exit(1);
    }
    ::close(pipe[1]);
    std::optional<T> last;
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
    } else {
        std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";
        for (T value; ::read(pipe[0], &value, sizeof value) == sizeof value;) last = value;
    }
    ::close(pipe[0]);
    return last;
}

}  // namespace Tarnivo::Testing
