#include "engine/core/SimClock.h"

#include <cstdio>
#include <cstring>

void CSimClock::Advance(float dt) {
    hour += double(dt) * double(rate) / 3600.0;
    while (hour > kDayEnd) {
        hour -= kDayEnd - kDayStart;
        ++day;
    }
    while (day > kDaysPerWeek) {
        ++week;
        day -= kDaysPerWeek;
    }
}

char* CSimClock::FormatTime(char* buffer, size_t size, bool roundToQuarter) const {
    if (!buffer || size == 0) return buffer;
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
