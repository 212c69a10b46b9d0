#include "platform/SystemInfo.h"

#include <sys/sysinfo.h>

namespace platform {

uint64_t GetPhysicalMemoryBytes() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    return uint64_t(info.totalram) * uint64_t(info.mem_unit ? info.mem_unit : 1);
}

}  // namespace platform
