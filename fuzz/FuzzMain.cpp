// The libFuzzer entry of one target: the build compiles this file once per target, naming its
// body in TARNIVO_FUZZ_BODY. The product's log stays off the console, so libFuzzer's own lines
// are what the run shows.
#include <cstddef>
#include <cstdint>

#include "FuzzTargets.h"
#include "platform/log/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Tarnivo::Log::SetConsole(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return Tarnivo::TARNIVO_FUZZ_BODY(data, size);
}
