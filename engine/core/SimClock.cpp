#include "engine/core/SimClock.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Further than any tick carries the clock: a year of park days.
constexpr double kFurthestHour = CSimClock::kDayEnd + 365.0 * (CSimClock::kDayEnd - CSimClock::kDayStart);

}  // namespace

void CSimClock::Advance(float dt) {
    hour += double(dt) * double(rate) / 3600.0;
    // A time no tick could bring (a NaN, an infinity, a damaged number set from outside) cannot be
    // counted off day by day: the clock starts the next day instead.
    if (!std::isfinite(hour) || hour < 0.0 || hour > kFurthestHour) {
        hour = kDayStart;
        ++day;
    }
    while (hour > kDayEnd) {
        hour -= kDayEnd - kDayStart;
        ++day;
    }
    if (day > kDaysPerWeek) {
        week += (day - 1) / kDaysPerWeek;
        day = (day - 1) % kDaysPerWeek + 1;
    }
}

char* CSimClock::FormatTime(char* buffer, size_t size, bool roundToQuarter) const {
    if (!buffer || size == 0) return buffer;
    if (!(hour >= 0.0 && hour < 24.0)) {
        buffer[0] = 0;
        return buffer;
    }
    int h = int(hour);
    int minutes = int((hour - h) * 60.0);
    if (roundToQuarter) minutes = (minutes / 15) * 15;
    char text[32] = "";
    if (hour < 12.0)
        std::snprintf(text, sizeof text, "%d:%d%d a.m.", h, minutes / 10, minutes % 10);
    else if (hour < 13.0)
        std::snprintf(text, sizeof text, "%d:%d%d p.m.", h, minutes / 10, minutes % 10);
    else if (hour < 24.0)
        std::snprintf(text, sizeof text, "%d:%d%d p.m.", h - 12, minutes / 10, minutes % 10);
    size_t len = std::strlen(text);
    if (len > size - 1) len = size - 1;
    std::memcpy(buffer, text, len);
    buffer[len] = 0;
    return buffer;
}
