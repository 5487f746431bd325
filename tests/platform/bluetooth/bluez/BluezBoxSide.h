// The box's own side in BlueZ's stand-in, for tests that let a program ride it: every call the
// stand-in takes, in the order it took them across all its objects; a thread that notifies a
// characteristic as a box does while connected; and how a characteristic answers reads and writes.
// Each piece keeps a bus connection of its own (sdbus-c++ connections are not thread-safe), so
// they run beside BluezStandIn's calls. Builds on BluezTestBus.h and changes nothing of it.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/bluetooth/bluez/BluezTestBus.h"

namespace Tarnivo {

// Every call to the stand-in, from the moment this starts, in the order the stand-in took them:
// dbusmock announces each call it logs with a MethodCalled signal, and signals from one sender
// arrive in the order sent. (Each object's own log, BluezStandIn::Calls, cannot tell the order of
// calls to two objects: its times are whole seconds.)
class BluezCallWatch {
  public:
    struct Call {
        std::string path, method;
        std::vector<sdbus::Variant> args;
    };

    explicit BluezCallWatch(const std::string& busAddress)
        : bus_(sdbus::createSessionBusConnectionWithAddress(busAddress)) {
        match_ =
            bus_->addMatch(std::string("type='signal',sender='") + BluezNames::kBluez +
                               "',interface='" + BluezNames::kMockIface + "',member='MethodCalled'",
                           [this](sdbus::Message& m) {
                               Call call;
                               call.path = m.getPath();
                               try {
                                   m >> call.method >> call.args;
                               } catch (const sdbus::Error&) {
                                   return;
                               }
                               std::lock_guard lock(mutex_);
                               calls_.push_back(std::move(call));
                               changed_.notify_all();
                           });
        // The match is in place once the daemon has answered a call made after it.
        auto dbus = sdbus::createProxy(*bus_, BluezNames::kDBus, BluezNames::kDBusPath);
        std::string id;
        dbus->callMethod("GetId").onInterface(BluezNames::kDBus).storeResultsTo(id);
        bus_->enterEventLoopAsync();
    }
    ~BluezCallWatch() {
        bus_->leaveEventLoop();
        match_.reset();
        bus_.reset();
    }
    BluezCallWatch(const BluezCallWatch&) = delete;
    BluezCallWatch& operator=(const BluezCallWatch&) = delete;

    std::vector<Call> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::size_t Count(const std::string& path, const std::string& method) const {
        std::lock_guard lock(mutex_);
        return CountLocked(path, method);
    }
    // Waits (at most `seconds`) until `count` calls of the method on the object have come.
    bool Await(const std::string& path, const std::string& method, std::size_t count = 1,
               double seconds = 20) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [&] { return CountLocked(path, method) >= count; });
    }

  private:
    std::size_t CountLocked(const std::string& path, const std::string& method) const {
        std::size_t n = 0;
        for (const Call& c : calls_) n += c.path == path && c.method == method ? 1 : 0;
        return n;
    }

    std::unique_ptr<sdbus::IConnection> bus_;
    sdbus::Slot match_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Call> calls_;
};

// Notifies a characteristic of the stand-in's box every `period` from a thread of its own, as a
// box does while it is connected, until Stop (or its end). The value of each notification comes
// from `value`, called on that thread.
class BluezNotifier {
  public:
    BluezNotifier(const std::string& busAddress, const std::string& characteristic,
                  std::function<std::vector<std::uint8_t>()> value,
                  std::chrono::milliseconds period = std::chrono::milliseconds(100))
        : bus_(sdbus::createSessionBusConnectionWithAddress(busAddress)),
          proxy_(sdbus::createProxy(*bus_, BluezNames::kBluez, characteristic)) {
        thread_ = std::thread([this, value = std::move(value), period] {
            std::unique_lock lock(mutex_);
            while (!stop_) {
                lock.unlock();
                try {
                    proxy_->callMethod("Set")
                        .onInterface(BluezNames::kPropsIface)
                        .withArguments(std::string(BluezNames::kCharIface), std::string("Value"),
                                       sdbus::Variant(value()));
                    sent_.fetch_add(1);
                } catch (const sdbus::Error&) {
                    // The stand-in is going: nothing more to notify.
                }
                lock.lock();
                stopped_.wait_for(lock, period, [this] { return stop_; });
            }
        });
    }
    ~BluezNotifier() {
        Stop();
        proxy_.reset();
        bus_.reset();
    }
    BluezNotifier(const BluezNotifier&) = delete;
    BluezNotifier& operator=(const BluezNotifier&) = delete;

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    // How many notifications went out.
    std::size_t Sent() const { return sent_.load(); }

  private:
    std::unique_ptr<sdbus::IConnection> bus_;
    std::unique_ptr<sdbus::IProxy> proxy_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};

// From now on the characteristic's ReadValue answers `value` (the box's table answers
// 7, 0, 0, 0 everywhere).
inline void AnswerReads(BluezStandIn& bus, const std::string& characteristic,
                        const std::vector<std::uint8_t>& value) {
    std::string list;
    for (std::uint8_t b : value) list += (list.empty() ? "" : ", ") + std::to_string(b);
    bus.At(characteristic)
        .callMethod("AddMethod")
        .onInterface(BluezNames::kMockIface)
        .withArguments(std::string(BluezNames::kCharIface), std::string("ReadValue"),
                       std::string("a{sv}"), std::string("ay"),
                       "ret = dbus.Array([" + list + "], signature='y')");
}

// From now on the characteristic answers its WriteValue only after `seconds`, as a box that takes
// its time (the stand-in answers nothing else meanwhile).
inline void AnswerWritesAfter(BluezStandIn& bus, const std::string& characteristic,
                              double seconds) {
    bus.At(characteristic)
        .callMethod("AddMethod")
        .onInterface(BluezNames::kMockIface)
        .withArguments(std::string(BluezNames::kCharIface), std::string("WriteValue"),
                       std::string("aya{sv}"), std::string(""),
                       "time.sleep(" + std::to_string(seconds) + ")");
}

}  // namespace Tarnivo
