// A stand-in for the browser's navigator.bluetooth under the web radio: it records each call the
// radio makes, as a line of text, and answers nothing by itself; a test answers through the
// radio's entry points as the page's script would.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/bluetooth/webradio/WebRadio.h"

namespace Tarnivo::Testing {

class FakeBrowserBluetooth : public WebBluetoothApi {
  public:
    bool available = true;
    std::vector<std::string> calls;
    // The last chooser's request and its filters.
    int lastRequest = 0;
    WebDeviceRequest lastFilters;
    int lastAttempt = 0;

    bool Available() override { return available; }
    void RequestDevice(int request, const WebDeviceRequest& filters) override {
        lastRequest = request;
        lastFilters = filters;
        calls.push_back("requestDevice");
    }
    void Connect(int device, int attempt) override {
        lastAttempt = attempt;
        calls.push_back("connect " + std::to_string(device));
    }
    void Disconnect(int device) override {
        calls.push_back("disconnect " + std::to_string(device));
    }
    void StartNotifications(int device, const std::string& service,
                            const std::string& characteristic) override {
        calls.push_back("notify " + std::to_string(device) + " " + service + " " + characteristic);
    }
    void Read(int device, const std::string& service, const std::string& characteristic) override {
        calls.push_back("read " + std::to_string(device) + " " + service + " " + characteristic);
    }
    void Write(int device, const std::string& service, const std::string& characteristic,
               std::span<const std::uint8_t> bytes) override {
        calls.push_back("write " + std::to_string(device) + " " + service + " " + characteristic +
                        " " + std::string(bytes.begin(), bytes.end()));
    }

    // How many calls begin with this text.
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

// The trainer box's GATT table as the page hands it over (the browser's spelling).
inline constexpr const char* kBoxTable =
    "s 4fafc201-1fb5-459e-8fcc-c5c9c331914b\n"
    "c beb5483e-36e1-4688-b7f5-ea07361c9eed nr\n"
    "c 0ed5180c-ff47-4f82-ba62-d9cea2c8cb12 rw\n"
    "c 541d88bf-11b8-43cc-9fb5-842067b2ad59 rw\n"
    "c 4a6ebd19-0072-4051-8e19-d20ddc73decc nr";

}  // namespace Tarnivo::Testing
