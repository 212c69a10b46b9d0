// Walking the runs of one run-coded row for a span that starts at column x: runs left of x are
// passed over, a run that straddles x gives only its pixels from x on, and the walk stops once
// count pixels are done.
#pragma once

#include <algorithm>
#include <cstdint>

// Read(p, end, run) fills run (count, next) or returns false at the end of the row; a template
// argument, so the reader is called directly and can be inlined into the walk.
// fn(run, inside, take, done): take pixels of run from its pixel inside, to span position done.
template <class Run, auto Read, class Fn>
void WalkRowSpan(const uint8_t* p, const uint8_t* end, int32_t x, int32_t count, Fn fn) {
    Run r;
    int32_t pos = 0;
    int32_t done = 0;
    for (; done < count && Read(p, end, r); p = r.next) {
        const int32_t start = pos;
        pos += r.count;
        if (pos <= x) continue;
        const int32_t inside = x > start ? x - start : 0;
        const int32_t take = std::min(r.count - inside, count - done);
        fn(r, inside, take, done);
        done += take;
    }
}
