// An X server of one run's own (Xvfb on a free display number, nothing on TCP), for the tests and
// benchmarks that need a window shown on a display rather than SDL's offscreen driver: there the
// swap and its pacing are the display's. Ended when this goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "support/ChildProcess.h"

namespace Tarnivo::Testing {

class XvfbServer {
  public:
    XvfbServer() {
        // Xvfb picks the display number itself and writes it on the pipe once it takes clients.
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        ChildSetup setup;
        setup.stdoutFd = fds[1];
        const bool started = server_.Start(
            {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp"},
            setup);
        ::close(fds[1]);
        std::string number;
        if (started) {
            pollfd p{fds[0], POLLIN, 0};
            char c = 0;
            // Ten seconds at most for the server to come up.
            while (::poll(&p, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
                number += c;
            }
        }
        ::close(fds[0]);
        if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) {
            display_ = ":" + number;
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when Xvfb could not be started.
    const std::string& display() const { return display_; }
    pid_t Pid() const { return server_.Pid(); }

  private:
    ChildProcess server_;
    std::string display_;
};

}  // namespace Tarnivo::Testing
