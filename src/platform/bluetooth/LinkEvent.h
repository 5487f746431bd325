// One event of a BluetoothLink: a list of handlers added and removed by id. Raising calls a
// snapshot of the list without holding a lock, so handlers may add, remove or call the link; a
// handler removed is not called again once Remove returns (except a call already running on
// another thread). A handler that throws is logged and the others still run. Thread-safe.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log/Log.h"

namespace Tarnivo {

// Handler ids are unique per process run; 0 is never an id.
using LinkHandlerId = unsigned long long;

LinkHandlerId NextLinkHandlerId();

template <typename... Args>
class LinkEvent {
  public:
    using Handler = std::function<void(Args...)>;

    // Adds a handler; it is called for events raised from now on. Returns its id.
    LinkHandlerId Add(Handler handler) {
        auto entry = std::make_shared<Entry>();
        entry->id = NextLinkHandlerId();
        entry->fn = std::move(handler);
        std::lock_guard lock(mutex_);
        auto list = std::make_shared<List>(*entries_);
        list->push_back(entry);
        entries_ = std::move(list);
        return entry->id;
    }

    // Removes a handler; false when the id is not (or no longer) in this event's list.
    bool Remove(LinkHandlerId id) {
        std::lock_guard lock(mutex_);
        for (auto it = entries_->begin(); it != entries_->end(); ++it) {
            if ((*it)->id == id) {
                (*it)->live.store(false);
                auto list = std::make_shared<List>(*entries_);
                list->erase(list->begin() + (it - entries_->begin()));
                entries_ = std::move(list);
                return true;
            }
        }
        return false;
    }

    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return entries_->size();
    }

    // Calls every handler in the order added. The package's dispatch calls it.
    void Raise(Args... args) const {
        std::shared_ptr<const List> snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot = entries_;
        }
        for (const auto& e : *snapshot) {
            if (!e->live.load()) continue;
            // One failing handler must not starve the others, nor end the radio's thread.
            try {
                e->fn(args...);
            } catch (const std::exception& ex) {
                Log::Error(std::string("Bluetooth: an event handler failed: ") + ex.what());
            } catch (...) {
                Log::Error("Bluetooth: an event handler failed");
            }
        }
    }

  private:
    struct Entry {
        LinkHandlerId id = 0;
        Handler fn;
        std::atomic<bool> live{true};
    };

    using List = std::vector<std::shared_ptr<Entry>>;
    mutable std::mutex mutex_;
    // Replaced whole by Add and Remove, never changed in place: a raise keeps the list it took
    // without copying it, so raising allocates nothing.
    std::shared_ptr<const List> entries_ = std::make_shared<const List>();
};

}  // namespace Tarnivo
