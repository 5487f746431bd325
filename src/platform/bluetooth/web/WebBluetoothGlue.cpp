// The web radio's tie to the page: WebBluetoothApi over the functions of web/lib/bluetooth.js
// (navigator.bluetooth), the entry points that script calls back with the browser's answers, and
// the radio's registry entry. Only the web build has it.
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/bluetooth/RadioRegistry.h"
#include "platform/bluetooth/webradio/WebRadio.h"

extern "C" {
// web/lib/bluetooth.js. Lists are newline-separated texts.
int tarnivo_bt_available();
// The request number comes back in tarnivo_bt_chosen or tarnivo_bt_choose_failed, which is how an
// answer finds its caller. An empty list arrives as empty text.
void tarnivo_bt_request_device(int request, const char* names, const char* services,
                               const char* optionalServices);
// Both answers to a connect carry the attempt number back, so one meant for an earlier attempt on
// the same device can be told apart.
void tarnivo_bt_connect(int device, int attempt);
void tarnivo_bt_disconnect(int device);
void tarnivo_bt_start_notifications(int device, const char* service, const char* characteristic);
void tarnivo_bt_read(int device, const char* service, const char* characteristic);
// The pointer is to the caller's buffer, which WebRadio::Write gives up as soon as it returns:
// script that uses the bytes later needs its own copy.
void tarnivo_bt_write(int device, const char* service, const char* characteristic,
                      const std::uint8_t* bytes, int length);
}

namespace Tarnivo {

namespace {

// Puts a newline between items and none at the end: "a" and "b" become a, newline, b. An item must
// hold no newline itself, or the script would take it for two.
std::string Lines(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += '\n';
        out += item;
    }
    return out;
}

// Keeps no state. Apart from Available, the calls return nothing: their results come later through
// the entry points at the end of the file.
class BrowserBluetooth : public WebBluetoothApi {
  public:
    bool Available() override { return tarnivo_bt_available() != 0; }
    void RequestDevice(int request, const WebDeviceRequest& filters) override {
        // The joined texts are temporaries that live until the call returns, so the three pointers
        // are good for just that long.
        tarnivo_bt_request_device(request, Lines(filters.names).c_str(),
                                  Lines(filters.services).c_str(),
                                  Lines(filters.optionalServices).c_str());
    }
    void Connect(int device, int attempt) override { tarnivo_bt_connect(device, attempt); }
    void Disconnect(int device) override { tarnivo_bt_disconnect(device); }
    void StartNotifications(int device, const std::string& service,
                            const std::string& characteristic) override {
        tarnivo_bt_start_notifications(device, service.c_str(), characteristic.c_str());
    }
    void Read(int device, const std::string& service, const std::string& characteristic) override {
        tarnivo_bt_read(device, service.c_str(), characteristic.c_str());
    }
    void Write(int device, const std::string& service, const std::string& characteristic,
               std::span<const std::uint8_t> bytes) override {
        tarnivo_bt_write(device, service.c_str(), characteristic.c_str(), bytes.data(),
                         static_cast<int>(bytes.size()));
    }
};

// A length below zero gives an empty span; cast directly, -1 would become a huge size. The span
// borrows the script's memory, so WebRadio copies the bytes before its handler returns.
std::span<const std::uint8_t> Bytes(const std::uint8_t* data, int length) {
    return {data, static_cast<std::size_t>(length > 0 ? length : 0)};
}

}  // namespace

// Web Bluetooth is what a browser that has it rides with; elsewhere `auto` falls back to sim.
TARNIVO_RADIO(
    web,
    .description =
        "the browser's Web Bluetooth: the trainer, fitness machines and heart-rate "
        "straps picked in the browser's chooser; picked by auto where the browser has "
        "it",
    .make = [](const std::string&) -> std::unique_ptr<Radio> {
        // Constructing the WebRadio also makes it the one that WebRadio::Current returns, which
        // ties the entry points below to it.
        return std::make_unique<WebRadio>(std::make_unique<BrowserBluetooth>());
    },
    .probe = [] { return tarnivo_bt_available() != 0; }, .autoOrder = 100,
    .describe = [](const Radio&) { return std::string("Web Bluetooth (web)"); })

}  // namespace Tarnivo

// The browser's answers, called by web/lib/bluetooth.js; dropped when no web radio runs.
extern "C" {

// EMSCRIPTEN_KEEPALIVE keeps the function in the build although no C++ code calls it. Both texts
// must be non-null, since they become std::string here; an empty name is allowed, and Chosen then
// uses the id.
EMSCRIPTEN_KEEPALIVE void tarnivo_bt_chosen(int request, int device, const char* name,
                                            const char* id) {
    if (auto* radio = Tarnivo::WebRadio::Current()) radio->Chosen(request, device, name, id);
}

// ChooserErrorText picks its sentence by errorName, so this must be the error's name, such as
// NotFoundError, and not its message.
EMSCRIPTEN_KEEPALIVE void tarnivo_bt_choose_failed(int request, const char* errorName,
                                                   const char* message) {
    if (auto* radio = Tarnivo::WebRadio::Current()) {
        radio->ChooseFailed(request, errorName, message);
    }
}

// The table is the text that ParseServiceTable reads. It is parsed before this returns, so the
// script may free it afterwards.
EMSCRIPTEN_KEEPALIVE void tarnivo_bt_connected(int device, int attempt, const char* table) {
    if (auto* radio = Tarnivo::WebRadio::Current()) radio->GattConnected(device, attempt, table);
}

EMSCRIPTEN_KEEPALIVE void tarnivo_bt_connect_failed(int device, int attempt, const char* errorName,
                                                    const char* message) {
    if (auto* radio = Tarnivo::WebRadio::Current()) {
        radio->GattConnectFailed(device, attempt, errorName, message);
    }
}

// Carries no attempt number: it ends the connection of each link that is using the device.
EMSCRIPTEN_KEEPALIVE void tarnivo_bt_disconnected(int device) {
    if (auto* radio = Tarnivo::WebRadio::Current()) radio->GattDisconnected(device);
}

EMSCRIPTEN_KEEPALIVE void tarnivo_bt_value(int device, const char* service,
                                           const char* characteristic, const std::uint8_t* data,
                                           int length) {
    if (auto* radio = Tarnivo::WebRadio::Current()) {
        radio->ValueChanged(device, service, characteristic, Tarnivo::Bytes(data, length));
    }
}

// Answers a write that went through, handing back the bytes with it; WebRadio tells them on as a
// PeerWrite.
EMSCRIPTEN_KEEPALIVE void tarnivo_bt_written(int device, const char* service,
                                             const char* characteristic, const std::uint8_t* data,
                                             int length) {
    if (auto* radio = Tarnivo::WebRadio::Current()) {
        radio->Written(device, service, characteristic, Tarnivo::Bytes(data, length));
    }
}

// A failed operation ends in the log and in WebRadio's lists of awaited answers; no event is
// raised for it.
EMSCRIPTEN_KEEPALIVE void tarnivo_bt_failed(int device, const char* service,
                                            const char* characteristic, const char* errorName,
                                            const char* message) {
    if (auto* radio = Tarnivo::WebRadio::Current()) {
        radio->OperationFailed(device, service, characteristic, errorName, message);
    }
}
}
