// Errors of Bluetooth calls that cannot start (connect without a name, radio off, ...). Thrown to
// the caller at once; what happens later arrives as link events instead. Depends on nothing but the
// standard library.
#pragma once

#include <stdexcept>
#include <string>

namespace Tarnivo {

// A request the package cannot start; what() says why, in words fit for a status line.
class BluetoothError : public std::runtime_error {
  public:
    explicit BluetoothError(const std::string& message) : std::runtime_error(message) {}
};

// The radio is switched off ("Bluetooth is not enabled"); callers catch this kind on its own.
class BluetoothNotEnabled : public BluetoothError {
  public:
    BluetoothNotEnabled() : BluetoothError("Bluetooth is not enabled") {}
};

}  // namespace Tarnivo
