#include "platform/SystemInfo.h"

#include <sys/random.h>
#include <sys/sysinfo.h>

#include <chrono>
#include <cstring>

namespace platform {

uint64_t GetPhysicalMemoryBytes() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    return uint64_t(info.totalram) * uint64_t(info.mem_unit ? info.mem_unit : 1);
}

void CreateGuid(uint8_t out[16]) {
    size_t got = 0;
    while (got < 16) {
        const ssize_t n = getrandom(out + got, 16 - got, 0);
        if (n <= 0) break;
        got += size_t(n);
    }
    if (got == 16) return;
    // Without the random source the clock still tells two identities of one run apart.
    static uint64_t counter = 0;
    const uint64_t t = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    const uint64_t c = ++counter;
    std::memcpy(out, &t, 8);
    std::memcpy(out + 8, &c, 8);
}

}  // namespace platform
