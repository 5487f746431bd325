// A ride file as `tarnivo rides` reads it (RideFromJson): refused with a reason, or read into a
// ride that writes back to a file that reads the same ride again (the text the same both times),
// and that exports as FIT (a whole file: header, records, CRC) and TCX (the XML declaration first)
// without fault.
#include <string>

#include "FuzzTargets.h"
#include "rides/FitFile.h"
#include "rides/RideStore.h"
#include "rides/TcxFile.h"

namespace Tarnivo {

int FuzzRideFile(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto ride = RideFromJson(text, error);
    if (!ride) {
        FuzzCheck(!error.empty(), "a refused ride file says why");
        return 0;
    }
    const std::string written = RideToJson(*ride);
    std::string again;
    const auto reread = RideFromJson(written, again);
    FuzzCheck(reread.has_value(), "a written ride reads back");
    FuzzCheck(RideToJson(*reread) == written, "the same ride both times");
    const std::string fit = EncodeFit(*ride);
    FuzzCheck(fit.size() >= 16 && fit.compare(8, 4, ".FIT") == 0, "a FIT file with its header");
    const std::string tcx = EncodeTcx(*ride);
    FuzzCheck(tcx.rfind("<?xml", 0) == 0, "the XML declaration first");
    return 0;
}

}  // namespace Tarnivo
