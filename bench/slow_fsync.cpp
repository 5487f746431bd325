// A disk whose flush is slow, for the save benchmark: preloaded (LD_PRELOAD) into the program, it
// makes fsync and fdatasync sleep TARNIVO_SLOW_FSYNC_MS milliseconds (50 unless set) before the
// real call. Only for benchmarks; nothing else links it.
#include <dlfcn.h>
#include <time.h>

#include <cstdlib>

namespace {

using SyncCall = int (*)(int);

void Sleep() {
    static const long ms = [] {
        const char* text = std::getenv("TARNIVO_SLOW_FSYNC_MS");
        return text ? std::atol(text) : 50L;
    }();
    timespec left{ms / 1000, (ms % 1000) * 1'000'000};
    while (::nanosleep(&left, &left) != 0) {
    }
}

SyncCall Real(const char* name) {
    return reinterpret_cast<SyncCall>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    static const SyncCall real = Real("fsync");
    Sleep();
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    static const SyncCall real = Real("fdatasync");
    Sleep();
    return real(fd);
}
