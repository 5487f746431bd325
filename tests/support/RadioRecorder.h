// A recorder of a radio's reports for the radio tests: every report kept whole, in the order it
// came, from whatever thread raised it, readable as short lines ("connected 1", "scan 1: A,B",
// "serial 1: hi", "changed 1: 2A37", ...) and waited for with a deadline.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/bluetooth/Radio.h"

namespace Tarnivo::Testing {

enum class ReportKind {
    ScanEnded,
    Connected,
    ConnectionFailed,
    Serial,
    ServiceNotFound,
    CharacteristicNotFound,
    Changed,
    PeerWrite
};

// One report, with the thread it came on.
struct RadioReport {
    ReportKind kind = ReportKind::Connected;
    int linkId = 0;      // none for PeerWrite
    std::string text;    // the failure reason, the missing service, or the written device
    std::string detail;  // the missing or written characteristic
    GattCharacteristicRef characteristic;
    std::vector<std::uint8_t> bytes;  // serial, notified or written bytes
    std::vector<NearbyDevice> devices;
    std::thread::id thread;
    bool insideCall = false;  // for recorders that tell (see RadioRecorder::Stamp)

    // The report as one line: "scan 1: A,B" (the devices' names), "connected 1", "failed 1: why",
    // "serial 1: bytes", "no service 1: S", "no characteristic 1: S C", "changed 1: C",
    // "wrote DEVICE C: bytes".
    std::string Line() const {
        const std::string link = std::to_string(linkId);
        switch (kind) {
            case ReportKind::ScanEnded: {
                std::string names;
                for (const NearbyDevice& d : devices) names += (names.empty() ? "" : ",") + d.name;
                return "scan " + link + ": " + names;
            }
            case ReportKind::Connected:
                return "connected " + link;
            case ReportKind::ConnectionFailed:
                return "failed " + link + ": " + text;
            case ReportKind::Serial:
                return "serial " + link + ": " + BytesText();
            case ReportKind::ServiceNotFound:
                return "no service " + link + ": " + text;
            case ReportKind::CharacteristicNotFound:
                return "no characteristic " + link + ": " + text + " " + detail;
            case ReportKind::Changed:
                return "changed " + link + ": " + characteristic.uuid;
            case ReportKind::PeerWrite:
                return "wrote " + text + " " + detail + ": " + BytesText();
        }
        return {};
    }
    std::string BytesText() const { return std::string(bytes.begin(), bytes.end()); }
};

class RadioRecorder : public RadioEvents {
  public:
    void ScanEnded(int linkId, std::vector<NearbyDevice> devices) override {
        RadioReport r = Make(ReportKind::ScanEnded, linkId);
        r.devices = std::move(devices);
        Add(std::move(r));
    }
    void Connected(int linkId) override { Add(Make(ReportKind::Connected, linkId)); }
    void ConnectionFailed(int linkId, std::string reason) override {
        Add(Make(ReportKind::ConnectionFailed, linkId, std::move(reason)));
    }
    void SerialReceived(int linkId, std::vector<std::uint8_t> bytes) override {
        RadioReport r = Make(ReportKind::Serial, linkId);
        r.bytes = std::move(bytes);
        Add(std::move(r));
    }
    void ServiceNotFound(int linkId, std::string service) override {
        Add(Make(ReportKind::ServiceNotFound, linkId, std::move(service)));
    }
    void CharacteristicNotFound(int linkId, std::string service,
                                std::string characteristic) override {
        Add(Make(ReportKind::CharacteristicNotFound, linkId, std::move(service),
                 std::move(characteristic)));
    }
    void CharacteristicChanged(int linkId, const GattCharacteristicRef& characteristic,
                               std::span<const std::uint8_t> value) override {
        RadioReport r = Make(ReportKind::Changed, linkId);
        r.characteristic = characteristic;
        r.bytes.assign(value.begin(), value.end());
        Add(std::move(r));
    }
    void PeerWrite(std::string device, std::string characteristic,
                   std::vector<std::uint8_t> bytes) override {
        RadioReport r =
            Make(ReportKind::PeerWrite, 0, std::move(device), std::move(characteristic));
        r.bytes = std::move(bytes);
        Add(std::move(r));
    }

    // ---- The reports whole. ----

    std::vector<RadioReport> All() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    // The reports of this kind on the link (PeerWrite: all of them, which name no link).
    std::vector<RadioReport> Of(ReportKind kind, int linkId) const {
        std::lock_guard lock(mutex_);
        std::vector<RadioReport> out;
        for (const RadioReport& r : reports_) {
            if (r.kind == kind && (kind == ReportKind::PeerWrite || r.linkId == linkId))
                out.push_back(r);
        }
        return out;
    }
    std::size_t Count(ReportKind kind, int linkId) const { return Of(kind, linkId).size(); }
    // The notified and read values of every link, in order.
    std::vector<RadioReport> Changes() const {
        std::lock_guard lock(mutex_);
        std::vector<RadioReport> out;
        for (const RadioReport& r : reports_) {
            if (r.kind == ReportKind::Changed) out.push_back(r);
        }
        return out;
    }
    // Reports of the link (any kind) recorded at or after index `from`.
    std::size_t CountFrom(std::size_t from, int linkId) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (std::size_t i = from; i < reports_.size(); ++i) {
            n += reports_[i].kind != ReportKind::PeerWrite && reports_[i].linkId == linkId ? 1 : 0;
        }
        return n;
    }
    std::size_t Size() const {
        std::lock_guard lock(mutex_);
        return reports_.size();
    }
    // The serial bytes of the link so far, joined.
    std::string SerialText(int linkId) const {
        std::string out;
        for (const RadioReport& r : Of(ReportKind::Serial, linkId)) out += r.BytesText();
        return out;
    }

    // ---- The reports as lines. ----

    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const RadioReport& r : reports_) out.push_back(r.Line());
        return out;
    }
    // Every line, each on a line of its own: for failure messages.
    std::string Listing() const {
        std::string out;
        for (const std::string& l : Lines()) out += "\n  " + l;
        return out;
    }
    bool Has(const std::string& line) const {
        const std::vector<std::string> lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The first line starting with prefix, or empty.
    std::string Find(const std::string& prefix) const {
        for (const std::string& l : Lines()) {
            if (l.rfind(prefix, 0) == 0) return l;
        }
        return {};
    }
    std::size_t Count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const std::string& l : Lines()) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        reports_.clear();
    }

    // ---- Waiting. ----

    // Waits until done() holds or the deadline passes. Wakes on every report, and looks again every
    // few milliseconds for what no report announces (a paired list the radio took in).
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            if (done()) return true;
            std::unique_lock lock(mutex_);
            if (std::chrono::steady_clock::now() >= end) return false;
            const std::uint64_t seen = version_;
            changed_.wait_for(lock, std::chrono::milliseconds(5), [&] { return version_ != seen; });
        }
    }
    bool WaitFor(const std::function<bool()>& done, double seconds) {
        return WaitFor(done, std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
    }
    // Waits (at most `seconds`) until some line starts with prefix; that line, or empty.
    std::string Await(const std::string& prefix, double seconds = 10) {
        std::string found;
        WaitFor([&] { return !(found = Find(prefix)).empty(); }, seconds);
        return found;
    }
    // Waits (at most `seconds`) until `count` lines start with prefix.
    bool AwaitCount(const std::string& prefix, std::size_t count, double seconds = 10) {
        return WaitFor([&] { return Count(prefix) >= count; }, seconds);
    }
    // Every serial byte the link received, once there are at least `size` (or the deadline passed).
    std::string AwaitSerial(int linkId, std::size_t size, double seconds = 10) {
        std::string text;
        WaitFor([&] { return (text = SerialText(linkId)).size() >= size; }, seconds);
        return text;
    }

  protected:
    static RadioReport Make(ReportKind kind, int linkId, std::string text = {},
                            std::string detail = {}) {
        RadioReport r;
        r.kind = kind;
        r.linkId = linkId;
        r.text = std::move(text);
        r.detail = std::move(detail);
        return r;
    }
    // Marks a report on the reporting thread before it is kept.
    virtual void Stamp(RadioReport&) {}
    // Runs on the reporting thread once the report is kept, outside the recorder's lock.
    virtual void Recorded(const RadioReport&) {}

  private:
    void Add(RadioReport r) {
        r.thread = std::this_thread::get_id();
        Stamp(r);
        {
            std::lock_guard lock(mutex_);
            reports_.push_back(r);
            ++version_;
        }
        changed_.notify_all();
        Recorded(r);
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RadioReport> reports_;
    std::uint64_t version_ = 0;
};

}  // namespace Tarnivo::Testing
