// The one place that calls qhull. Its errors leave through a long jump, so the call keeps no
// object with a destructor alive and hands back plain arrays.
#pragma once

#include <cstdint>

struct QhullFacetList {
    const int32_t* pointIds;   // every facet's point indices, one facet after the other
    const int32_t* sizes;      // vertex count of each facet
    int32_t facetCount;
};

// The convex hull of count points (x, y, z doubles, owned by the caller) with the options
// "qhull Qx i s Tcv C-0": facets in qhull's list order, each facet's vertices in its 3-d order
// (clockwise seen from outside). 0 on success with the facets in out, valid until the next
// call; otherwise qhull's exit code, written to the standard error stream as the caller's report.
int32_t ComputeQhullFacets(double* coordinates, int32_t count, QhullFacetList& out);
