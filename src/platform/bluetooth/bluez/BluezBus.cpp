// The bus connection and the radio's thread: the calls made before the thread runs, its loop over
// the bus and the serial streams, the queued work and reports, the deadlines of scans and links.
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/bluetooth/BluetoothError.h"
#include "platform/bluetooth/bluez/BluezRadio.h"
#include "platform/bluetooth/bluez/BluezRadioParts.h"
#include "platform/log/Log.h"

namespace Tarnivo {

using namespace BluezParts;

namespace {

// sdbus-c++ leaves behind the connection it half made when the bus at an address cannot be
// reached, so the address is tried with sd-bus first, which takes down what it made.
void CheckReachable(const char* address) {
    // Each step runs only while r is not negative, so r ends as the first failure's negative
    // errno. The half-made bus is released before the throw, on success as well as on failure.
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address);
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    if (bus) sd_bus_close_unref(bus);
    if (r < 0) {
        throw BluetoothError(std::string(kNoAdapter) + " (cannot reach the bus at " + address +
                             ": " + std::strerror(-r) + ")");
    }
}

}  // namespace

namespace BluezParts {

// A variable that is set but empty counts as unset and leads to the system bus.
std::unique_ptr<sdbus::IConnection> OpenBus() {
    const char* address = std::getenv(BluezRadio::kBusVariable);
    if (address && *address) {
        CheckReachable(address);
        return sdbus::createSessionBusConnectionWithAddress(address);
    }
    return sdbus::createSystemBusConnection();
}

// Runs the bus on the calling thread until done() holds, checking it again after each message
// handled. False means that the deadline passed or poll failed first.
bool Pump(sdbus::IConnection& bus, const std::function<bool()>& done,
          std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
        if (bus.processPendingRequest()) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return done();
        const sdbus::IConnection::PollData data = bus.getEventLoopPollData();
        int timeout = data.getPollTimeout();
        // The cast to milliseconds rounds down, so one is added: with 2.7 ms left the cap is 3,
        // and poll does not wake just short of the deadline.
        const int cap = static_cast<int>(left.count()) + 1;
        if (timeout < 0 || timeout > cap) timeout = cap;
        pollfd p{data.fd, data.events, 0};
        if (::poll(&p, 1, timeout) < 0 && errno != EINTR) return false;
    }
    return true;
}

// Sends the call asynchronously and pumps the bus until its reply arrives. Returns an empty string
// on success, otherwise the error's text; an sdbus::Error thrown by take while it reads the reply
// counts as a failure too.
std::string AwaitReply(sdbus::IConnection& bus, sdbus::IProxy& proxy, sdbus::MethodCall& call,
                       std::chrono::steady_clock::time_point deadline,
                       const std::function<void(sdbus::MethodReply&)>& take) {
    // This may be zero or negative if earlier calls used up the time. The call below raises it to
    // at least 1, since sdbus-c++ reads 0 as its default timeout and a negative value would turn
    // into a huge unsigned one.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    bool answered = false;
    std::string error;
    proxy.callMethod(
        call,
        [&](sdbus::MethodReply& reply, const sdbus::Error* e) {
            answered = true;
            if (e) {
                error = ErrorText(*e);
                return;
            }
            try {
                take(reply);
            } catch (const sdbus::Error& bad) {
                error = ErrorText(bad);
            }
        },
        static_cast<std::uint64_t>(std::max<long long>(left.count(), 1)));
    Pump(
        bus, [&] { return answered; }, deadline);
    return answered ? error : "no answer";
}

}  // namespace BluezParts

// ---- The bus thread ----

sdbus::IProxy& BluezRadio::ProxyFor(const std::string& path) {
    // The lookup adds an empty slot for a new path, filled on first use; later calls for the path
    // share that proxy.
    auto& proxy = proxies_[path];
    if (!proxy) proxy = sdbus::createProxy(*bus_, kBluez, path);
    return *proxy;
}

void BluezRadio::Loop() {
    // Under mutex_: whether work is left that closing the radio waits for.
    const auto finishing = [this] {
        // Besides queued tasks, a busy queue or a request marked closing holds up the exit; other
        // waiting requests do not.
        if (!tasks_.empty()) return true;
        for (const auto& [path, queue] : queues_) {
            if (queue.busy) return true;
            for (const GattRequest& r : queue.requests) {
                if (r.closing) return true;
            }
        }
        return false;
    };
    for (;;) {
        std::vector<Task> tasks;
        {
            std::lock_guard lock(mutex_);
            // Closing work gets until stopBy_ to finish; after that the thread leaves whatever
            // remains.
            if (stop_ && (!finishing() || Clock::now() >= stopBy_)) return;
            // Swapped out so that the tasks run without mutex_ held and can take it themselves;
            // tasks added meanwhile wait for the next round.
            tasks.swap(tasks_);
        }
        try {
            for (Task& task : tasks) task();
            Flush();
            CheckDeadlines();
            Flush();
            while (bus_->processPendingRequest()) Flush();
            Flush();
            const sdbus::IConnection::PollData data = bus_->getEventLoopPollData();
            int timeout = data.getPollTimeout();
            {
                // The next scan end or connect deadline wakes the thread too.
                std::lock_guard lock(mutex_);
                // Handlers may have queued tasks during this round, or finished the last closing
                // work: go round again instead of sleeping on it.
                if (!tasks_.empty() || (stop_ && !finishing())) continue;
                std::optional<Clock::time_point> next;
                for (const auto& [id, s] : scans_) next = next ? std::min(*next, s.due) : s.due;
                for (const auto& [id, l] : links_) {
                    if (l.state == LinkState::Connecting)
                        next = next ? std::min(*next, l.deadline) : l.deadline;
                }
                if (stop_) next = next ? std::min(*next, stopBy_) : stopBy_;
                if (next) {
                    const auto ms =
                        std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now());
                    // A deadline already past gives 0, so poll returns at once. One 90 s away
                    // gives 60000: the thread wakes early, finds nothing due and works out the
                    // wait afresh.
                    const int until =
                        static_cast<int>(std::clamp<long long>(ms.count() + 1, 0, 60000));
                    if (timeout < 0 || timeout > until) timeout = until;
                }
            }
            // The bus and the wake descriptor must keep places 0 and 1, as the wake-up is read
            // from fds[1] below.
            std::vector<pollfd> fds = {{data.fd, data.events, 0}, {wakeFd_, POLLIN, 0}};
            std::vector<int> streamLinks;
            {
                std::lock_guard lock(mutex_);
                PollStreamsLocked(fds, streamLinks);
            }
            const int ready = ::poll(fds.data(), fds.size(), timeout);
            // A signal leaves ready at -1 and revents at zero, so both checks below are skipped
            // and the loop starts over.
            if (ready < 0 && errno != EINTR) {
                throw sdbus::Error("org.tarnivo.Error.Poll", "cannot wait on the bus");
            }
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                // Takes the wake-up off the descriptor, which would otherwise stay readable and
                // make every later poll return at once.
                [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
            }
            if (ready > 0) ServeStreams(fds, streamLinks);
        } catch (const sdbus::Error& e) {
            // The bus is gone (sd-bus closed the connection): nothing more comes from it.
            Log::Warning("Bluetooth: bluez radio: lost the bus: " + ErrorText(e));
            {
                std::lock_guard lock(mutex_);
                busLost_ = true;
                // This only queues the reports; the Flush below delivers them once mutex_ is
                // released.
                FailEverythingLocked("Lost the connection to BlueZ (" + ErrorText(e) + ")");
                // Nothing polls the streams from now on.
                for (auto& [id, stream] : streams_) ::close(stream.fd);
                streams_.clear();
            }
            Flush();
            // Calls keep coming until the radio is destroyed; their tasks are dropped.
            for (;;) {
                {
                    std::lock_guard lock(mutex_);
                    // There is no wait for stopBy_ here: without a bus, closing work cannot
                    // finish.
                    if (stop_) return;
                    tasks_.clear();
                }
                pollfd p{wakeFd_, POLLIN, 0};
                ::poll(&p, 1, -1);
                std::uint64_t count = 0;
                [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
            }
        }
    }
}

// Delivers the queued reports in order, with mutex_ released while the receiver runs. A report
// queued during delivery waits for the next Flush.
void BluezRadio::Flush() {
    std::vector<Report> reports;
    {
        std::lock_guard lock(mutex_);
        reports.swap(reports_);
    }
    for (Report& r : reports) {
        // Ticket 0 marks a report tied to no link, such as a scan's end. Any other must still
        // match its link: a report with ticket 4 is dropped if the link now holds 5 or is gone.
        if (r.ticket != 0) {
            std::lock_guard lock(mutex_);
            auto it = links_.find(r.linkId);
            if (it == links_.end() || it->second.ticket != r.ticket) continue;
        }
        r.send(*Events());
    }
}

// Ends due scans and fails overdue connection attempts under the lock, then makes the bus calls
// that follow from them after releasing it.
void BluezRadio::CheckDeadlines() {
    std::vector<std::string> cancel;
    bool scansEnded = false;
    {
        std::lock_guard lock(mutex_);
        const Clock::time_point now = Clock::now();
        const std::size_t before = scans_.size();
        EndScansLocked(now, false);
        scansEnded = scans_.size() != before;
        for (auto& [id, link] : links_) {
            if (link.state != LinkState::Connecting || now < link.deadline) continue;
            // This sets the link to Idle, so the next check passes over it and the timeout is
            // reported once.
            FailLinkLocked(id, link,
                           "Cannot connect to " + link.device + " (no answer within " +
                               Duration(connectTimeout_) + ")");
            // Failing the link leaves its path in place. The path is empty if no device was found,
            // and a classic link has no BlueZ Connect to call off.
            if (!link.path.empty() && link.lowEnergy) cancel.push_back(link.path);
        }
    }
    if (scansEnded) UpdateDiscovery();
    for (const std::string& path : cancel) {
        sdbus::IProxy& proxy = ProxyFor(path);
        auto call = proxy.createMethodCall(kDeviceIface, "Disconnect");
        // The reply is ignored because the link has already been reported as failed, whatever
        // BlueZ answers.
        proxy.callMethod(
            call, [](sdbus::MethodReply&, const sdbus::Error*) {}, Micros(kCallTimeout));
    }
}

}  // namespace Tarnivo
