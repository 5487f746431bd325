// The service table the page hands the web radio, built from what the device offers: any text.
// What is kept stays within the bounds, every entry names something, and nothing is made up: each
// UUID kept is a word of the input.
#include <string>
#include <string_view>

#include "FuzzTargets.h"
#include "platform/bluetooth/webradio/WebRadio.h"

namespace Tarnivo {

int FuzzWebServiceTable(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<WebGattService> table = ParseServiceTable(text);
    FuzzCheck(table.size() <= kMaxTableServices, "at most kMaxTableServices services");
    auto word = [&](const std::string& uuid) {
        return !uuid.empty() && uuid.find_first_of(" \n") == std::string::npos &&
               text.find(uuid) != std::string_view::npos;
    };
    for (const WebGattService& s : table) {
        FuzzCheck(word(s.uuid), "a service's UUID is a word of the table");
        FuzzCheck(s.characteristics.size() <= kMaxTableCharacteristics,
                  "at most kMaxTableCharacteristics characteristics a service");
        for (const WebGattCharacteristic& c : s.characteristics) {
            FuzzCheck(word(c.uuid), "a characteristic's UUID is a word of the table");
        }
    }
    return 0;
}

}  // namespace Tarnivo
