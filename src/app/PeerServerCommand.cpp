#include "app/PeerServerCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iostream>
#include <memory>

#include "platform/bluetooth/peers/VirtualPeerWorld.h"
#include "platform/bluetooth/tcp/PeerProtocol.h"
#include "platform/bluetooth/tcp/PeerServer.h"
#include "platform/log/Log.h"

namespace Tarnivo {

namespace {

// The write end of the stop pipe while a command runs; a signal handler may only write to it.
std::atomic<int> gStopFd{-1};

extern "C" void OnStopSignal(int) {
    const int saved = errno;
    if (int fd = gStopFd.load(); fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

// Routes SIGINT and SIGTERM into a pipe while it lives, then puts the old handlers back.
class StopSignals {
  public:
    StopSignals() {
        if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error(ErrnoText(errno));
        gStopFd.store(fds_[1]);
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, &oldInt_);
        ::sigaction(SIGTERM, &sa, &oldTerm_);
    }
    ~StopSignals() {
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
        gStopFd.store(-1);
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Sleeps until a stop signal came. The byte is read, not just seen, so the handler's write is
    // done before the pipe is closed.
    void Wait() {
        pollfd p{fds_[0], POLLIN, 0};
        for (;;) {
            if (::poll(&p, 1, -1) <= 0 || !(p.revents & POLLIN)) continue;
            char byte = 0;
            if (::read(fds_[0], &byte, 1) == 1) return;
        }
    }

  private:
    int fds_[2] = {-1, -1};
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

}  // namespace

int RunPeerServerCommand(const PeerServerCommandOptions& options) {
    std::ostream& out = options.out ? *options.out : std::cout;
    std::ostream& err = options.err ? *options.err : std::cerr;
    std::optional<Ipv4Endpoint> endpoint =
        ParseIpv4Endpoint(options.listen, PeerProtocol::kDefaultPort, true);
    if (!endpoint) {
        err << "peer server: bad listen address \"" << options.listen
            << "\" (expected A.B.C.D or A.B.C.D:PORT)\n";
        return 2;
    }
    std::unique_ptr<VirtualPeerWorld> ownWorld;
    VirtualPeerWorld* world = options.world;
    if (!world) {
        ownWorld = std::make_unique<VirtualPeerWorld>();
        world = ownWorld.get();
    }
    if (options.configure) {
        if (std::optional<std::string> problem = options.configure(*world)) {
            err << "peer server: " << *problem << "\n";
            return 2;
        }
    }
    PeerServerOptions serverOptions;
    serverOptions.listen = *endpoint;
    serverOptions.idleSeconds = options.idleSeconds;
    PeerServer server(*world, serverOptions);
    // Handlers first, so a signal that comes right after the listening line is not lost.
    StopSignals signals;
    try {
        server.Start();
    } catch (const PeerServerError& e) {
        err << "peer server: " << e.what() << "\n";
        return 2;
    }
    const std::string address = server.Address();
    out << "peer server listening on " << address << std::endl;
    Log::Info("peer server: listening on " + address);
    if (options.onListening) options.onListening(address);
    signals.Wait();
    server.Stop();
    Log::Info("peer server: stopped");
    return 0;
}

}  // namespace Tarnivo
