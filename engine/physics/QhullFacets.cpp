/*
 * Runs qhull on three-dimensional points and flattens the facets into one array of point indices
 * and one of sizes, so two triangles give six indices and the sizes 3, 3. Success and error both
 * pass through the same cleanup. The working state and the arrays are static, so calls must not
 * overlap.
 */
#include "engine/physics/QhullFacets.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

namespace {

// Program-lifetime output arrays; plain memory so that a long jump out of qhull loses nothing.
int32_t* g_ids = nullptr;
int32_t g_idCapacity = 0;
int32_t* g_sizes = nullptr;
int32_t g_sizeCapacity = 0;

// Counts are in elements. Capacity starts at 1000 and doubles, so a need of 2500 gives 4000; if
// realloc fails, the old block and capacity stay valid.
bool Reserve(int32_t*& array, int32_t& capacity, int32_t needed) {
    if (needed <= capacity) return true;
    int32_t grown = capacity ? capacity : 1000;
    while (grown < needed) grown *= 2;
    void* p = std::realloc(array, size_t(grown) * sizeof(int32_t));
    if (!p) return false;
    array = static_cast<int32_t*>(p);
    capacity = grown;
    return true;
}

qhT g_qh;  // large; kept out of the stack

}  // namespace

int32_t ComputeQhullFacets(double* coordinates, int32_t count, QhullFacetList& out) {
    qhT* qh = &g_qh;
    out = {nullptr, nullptr, 0};
    // Everything the jump may skip over is a plain value or lives in static storage.
    volatile int32_t idCount = 0;
    volatile int32_t facetCount = 0;
    char options[] = "qhull Qx i s Tcv C-0";

    qh_zero(qh, stderr);
    qh_init_A(qh, stdin, stdout, stderr, 0, nullptr);
    // Returns 0 when armed, and again with qhull's code when an error jumps back here.
    int exitCode = setjmp(qh->errexit);
    if (exitCode == 0) {
        qh->NOerrexit = False;
        qh_initflags(qh, options);
        // The final False tells qhull that it does not own coordinates and must not free them.
        qh_init_B(qh, coordinates, count, 3, False);
        qh_qhull(qh);
        qh_check_output(qh);
        facetT* facet;
        FORALLfacets {
            setT* vertices = qh_facet3vertex(qh, facet);
            vertexT* vertex;
            vertexT** vertexp;
            int32_t n = 0;
            FOREACHvertex_(vertices) {
                // Leaving through qhull's own error exit reaches the cleanup below.
                if (!Reserve(g_ids, g_idCapacity, idCount + 1)) qh_errexit(qh, qh_ERRmem, nullptr, nullptr);
                g_ids[idCount] = qh_pointid(qh, vertex->point);
                idCount = idCount + 1;
                ++n;
            }
            if (!Reserve(g_sizes, g_sizeCapacity, facetCount + 1)) qh_errexit(qh, qh_ERRmem, nullptr, nullptr);
            g_sizes[facetCount] = n;
            facetCount = facetCount + 1;
            qh_settempfree(qh, &vertices);
        }
    }
    qh->NOerrexit = True;
    int curlong = 0, totlong = 0;
    // Frees the long blocks; the short ones go with the next call.
    qh_freeqhull(qh, !qh_ALL);
    qh_memfreeshort(qh, &curlong, &totlong);
    if (exitCode != 0) return exitCode;
    out = {g_ids, g_sizes, facetCount};
    return 0;
}
