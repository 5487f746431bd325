// A list of listeners called in the order they were added, for behaviours' public events (button
// clicks, the trainer's battery event). A listener removed while the list is being called is not
// called afterwards; one added meanwhile waits for the next call. Main thread only.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace Tarnivo {

template <class... Args>
class Listeners {
  public:
    using Fn = std::function<void(Args...)>;

    // Returns an id for Remove.
    int Add(Fn fn) {
        int id = nextId_++;
        entries_.push_back({id, std::move(fn)});
        return id;
    }
    void Remove(int id) {
        std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
    }
    void Clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    void Invoke(Args... args) {
        std::vector<int> ids;
        ids.reserve(entries_.size());
        for (auto& e : entries_) ids.push_back(e.id);
        for (int id : ids) {
            for (auto& e : entries_) {
                if (e.id == id) {
                    Fn fn = e.fn;  // the listener may remove itself
                    fn(args...);
                    break;
                }
            }
        }
    }

  private:
    struct Entry {
        int id;
        Fn fn;
    };
    std::vector<Entry> entries_;
    int nextId_ = 1;
};

}  // namespace Tarnivo
