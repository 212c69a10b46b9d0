/*
 * Pins down how CSimClock turns real seconds into simulated time, carries hours into days and
 * weeks, and prints the hour as text. Tests set a time with SetTime, move it with Advance, then
 * read the public fields or FormatTime's buffer. A day runs from 10:00 to 20:00, so ten simulated
 * hours, or 90 real seconds at the default rate, make one day.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/SimClock.h"

namespace {

TEST(SimClock, AFreshClockShowsTheFirstMorningAndRunsFourHundredTimesFaster) {
    CSimClock clock;
    char buffer[32];
    EXPECT_STREQ(clock.FormatTime(buffer, sizeof buffer, false), "10:00 a.m.");
    EXPECT_DOUBLE_EQ(clock.ToSimSeconds(1.5), 600.0);
    clock.Advance(9.0f);  // 3600 simulated seconds
    EXPECT_STREQ(clock.FormatTime(buffer, sizeof buffer, false), "11:00 a.m.");
    EXPECT_EQ(clock.day, 1u);
    EXPECT_EQ(clock.week, 1u);
}

TEST(SimClock, AdvanceCarriesPastTheEndOfTheDay) {
    struct Case {
        uint32_t week, day;
        double hour;
        float dt;
        uint32_t expectWeek, expectDay;
        double expectHour;
    };
    // The last row adds 1000 * 400 / 3600 = 111.11 hours. From 10:00 that crosses eleven ten-hour
    // days, leaving 11.11 on the twelfth day, which is week 2, day 5.
    const Case cases[] = {
        {1, 1, 10.0, 1.0f, 1, 1, 10.0 + 1.0 / 9.0},
        {1, 1, 10.0, 90.0f, 1, 1, 20.0},  // exactly 20:00 stays on the same day
        {1, 1, 10.0, 91.0f, 1, 2, 10.0 + 1.0 / 9.0},
        {1, 7, 19.0 + 59.0 / 60.0, 0.3f, 2, 1, 10.0 + 1.0 / 60.0},  // two simulated minutes
        {1, 1, 10.0, 1000.0f, 2, 5, 10.0 + 1000.0 * 400.0 / 3600.0 - 110.0},
    };
    for (const Case& c : cases) {
        CSimClock clock;
        clock.SetTime(c.week, c.day, c.hour);
        clock.Advance(c.dt);
        EXPECT_EQ(clock.week, c.expectWeek) << c.dt;
        EXPECT_EQ(clock.day, c.expectDay) << c.dt;
        EXPECT_NEAR(clock.hour, c.expectHour, 1e-6) << c.dt;
    }
}

// A clock set from a damaged save: every tick ends, and the clock is a day's time again.
TEST(SimClock, AdvanceEndsOnATimeNoTickCouldBring) {
    const double hours[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 1e12};
    for (double hour : hours) {
        CSimClock clock;
        clock.SetTime(1, 3, hour);
        clock.Advance(0.1f);
        EXPECT_GE(clock.hour, CSimClock::kDayStart) << hour;
        EXPECT_LE(clock.hour, CSimClock::kDayEnd) << hour;
        // Whatever the bad hour, even a negative one, the clock moves on by exactly one day, from
        // 3 to 4.
        EXPECT_EQ(clock.day, 4u) << hour;
        char buffer[32];
        EXPECT_STRNE(clock.FormatTime(buffer, sizeof buffer, false), "") << hour;
    }
    CSimClock clock;
    clock.SetTime(2, 4000000000u, 12.0);  // a day count that counting off by sevens would take seconds over
    clock.Advance(0.1f);
    // Days count from 1, hence the shift by one around the division: 3999999999 is 7 * 571428571 +
    // 2, giving day 3 and week 571428573.
    EXPECT_EQ(clock.day, (4000000000u - 1) % 7 + 1);
    EXPECT_EQ(clock.week, 2u + (4000000000u - 1) / 7);
    clock.SetTime(1, 1, std::nan(""));
    // The filler shows that FormatTime itself writes the empty string when the hour is not a
    // number.
    char buffer[32] = "#";
    EXPECT_STREQ(clock.FormatTime(buffer, sizeof buffer, false), "");
}

TEST(SimClock, ResetKeepsTheRate) {
    CSimClock clock;
    clock.rate = 800.0f;
    clock.SetTime(3, 4, 15.5);
    clock.Reset();
    EXPECT_EQ(clock.week, 1u);
    EXPECT_EQ(clock.day, 1u);
    EXPECT_DOUBLE_EQ(clock.hour, 10.0);
    EXPECT_FLOAT_EQ(clock.rate, 800.0f);
}

TEST(SimClock, FormatTimeTable) {
    struct Case {
        double hour;
        bool quarter;
        const char* text;
    };
    // With quarter set, minutes round down to a multiple of 15: 14.3 is 2:18 and shows 2:15, and
    // 11.99 shows 11:45 rather than noon. An hour of 24 gives an empty text.
    const Case cases[] = {
        {10.5, false, "10:30 a.m."}, {13.25, false, "1:15 p.m."}, {12.75, false, "12:45 p.m."},
        {14.3, true, "2:15 p.m."},   {14.3, false, "2:18 p.m."},  {10.0, false, "10:00 a.m."},
        {11.99, true, "11:45 a.m."}, {24.0, false, ""},
    };
    for (const Case& c : cases) {
        CSimClock clock;
        clock.SetTime(1, 1, c.hour);
        char buffer[32];
        EXPECT_STREQ(clock.FormatTime(buffer, sizeof buffer, c.quarter), c.text) << c.hour;
    }
}

TEST(SimClock, FormatTimeCutsToTheBuffer) {
    CSimClock clock;
    clock.SetTime(1, 1, 10.5);
    // Six bytes hold five characters and the terminator, so " a.m." is cut off; a single byte has
    // room for the terminator alone.
    char buffer[6] = {'#', '#', '#', '#', '#', '#'};
    EXPECT_STREQ(clock.FormatTime(buffer, sizeof buffer, false), "10:30");
    char one[1] = {'#'};
    EXPECT_STREQ(clock.FormatTime(one, 1, false), "");
}

}  // namespace
