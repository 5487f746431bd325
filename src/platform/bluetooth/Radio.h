// The seam between BluetoothLink and a radio backend (sim, tcp, bluez). A radio knows links only
// by their numeric id and reports back through RadioEvents. It never calls RadioEvents from inside
// a call the package made into it (except PeerWrite), and never while holding its own locks, so
// the package may call the radio again from any event. No engine, no game knowledge.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/bluetooth/GattTypes.h"

namespace Tarnivo {

// What a radio reports to the package. Called from the thread that runs Radio::Advance, or, with
// asynchronous delivery on (or for radios that have one anyway), from the radio's own thread.
class RadioEvents {
  public:
    virtual ~RadioEvents() = default;

    // The scan that StartScan began for this link has ended.
    virtual void ScanEnded(int linkId, std::vector<NearbyDevice> devices) = 0;
    // The link's connect attempt succeeded.
    virtual void Connected(int linkId) = 0;
    // The link's connect attempt failed, or its established connection was lost.
    virtual void ConnectionFailed(int linkId, std::string reason) = 0;
    // Bytes arrived on the link's serial stream (classic RFCOMM or a Low-Energy serial module).
    virtual void SerialReceived(int linkId, std::vector<std::uint8_t> bytes) = 0;
    // A subscribe, read or write named a service the connected device does not offer.
    virtual void ServiceNotFound(int linkId, std::string service) = 0;
    // ... or a characteristic its service does not hold.
    virtual void CharacteristicNotFound(int linkId, std::string service,
                                        std::string characteristic) = 0;
    // A notified or read value; the reference is the caller's, UUID texts unchanged. Both are
    // only borrowed for the call: the package copies what it keeps into room it reuses.
    virtual void CharacteristicChanged(int linkId, const GattCharacteristicRef& characteristic,
                                       std::span<const std::uint8_t> value) = 0;
    // Bytes that reached a peer device: a GATT write (the characteristic's UUID as the caller wrote
    // it) or serial bytes (the peer's serial characteristic, empty for a classic stream). For the
    // trace only; this one may be called from inside a package call, from any thread.
    virtual void PeerWrite(std::string device, std::string characteristic,
                           std::vector<std::uint8_t> bytes) = 0;
};

// One radio backend. All calls may come from any thread; implementations lock for themselves.
class Radio {
  public:
    virtual ~Radio() = default;

    // Wires the receiver of this radio's reports. The package calls it once, before anything else.
    void Attach(RadioEvents& events) { events_ = &events; }

    // "sim", "tcp" or "bluez": for status lines and logs.
    virtual std::string Kind() const = 0;
    // Whether the adapter is switched on; SetEnabled switches it.
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool on) = 0;
    // The bonded devices (classic ones and bonded Low-Energy ones).
    virtual std::vector<NearbyDevice> PairedDevices() const = 0;

    // Starts a scan for Low-Energy or classic devices on behalf of a link; false when it cannot
    // start (adapter off, the link scans already). ScanEnded follows for that link.
    virtual bool StartScan(int linkId, bool lowEnergy) = 0;
    // Starts connecting the link to the named device; exactly one of Connected or
    // ConnectionFailed follows. Throws BluetoothError when the attempt cannot start.
    virtual void Connect(int linkId, const std::string& deviceName, bool lowEnergy) = 0;
    // Closes the link's connection or attempt. No event follows for it.
    virtual void Disconnect(int linkId) = 0;

    // Serial bytes to the connected device, unchanged.
    virtual void SendSerial(int linkId, std::vector<std::uint8_t> bytes) = 0;
    // Later value changes of the characteristic arrive as CharacteristicChanged.
    virtual void Subscribe(int linkId, const GattCharacteristicRef& characteristic) = 0;
    // Subscribes each listed characteristic of the service, or every notifying one when the list
    // is empty.
    virtual void SubscribeService(int linkId, const GattServiceRef& service) = 0;
    // The bytes reach the device unchanged.
    virtual void Write(int linkId, const GattCharacteristicRef& characteristic,
                       std::vector<std::uint8_t> bytes) = 0;
    // The value arrives later as CharacteristicChanged.
    virtual void Read(int linkId, const GattCharacteristicRef& characteristic) = 0;
    // The connected device's GATT table in its own UUID spelling; empty when not connected.
    virtual std::vector<GattServiceRef> Services(int linkId) const = 0;

    // Brings the radio to this game time (seconds); the main thread calls it once per frame,
    // before the package raises its queued events. The sim radio schedules everything on it.
    virtual void Advance(double gameTimeSeconds) = 0;
    // On: report events from the radio's own thread rather than from inside Advance.
    virtual void SetAsyncDelivery(bool on) = 0;

  protected:
    RadioEvents* Events() const { return events_; }

  private:
    RadioEvents* events_ = nullptr;
};

}  // namespace Tarnivo
