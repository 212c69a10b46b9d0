/*
 * Packs and unpacks byte blocks with LZO1X. Both directions first go through LzoInit, whose static
 * result makes the library start up once, and both leave out empty on failure. The packed form
 * carries no length, so the caller has to keep the original size and pass it back.
 */
#include "platform/Lzo.h"

#include <lzo/lzo1x.h>

#include <new>

namespace platform {

bool LzoInit() {
    static const bool ok = lzo_init() == LZO_E_OK;
    return ok;
}

bool LzoCompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    out.clear();
    if (!LzoInit() || (size > 0 && !data)) return false;
    // The worst case the library documents for incompressible input.
    out.resize(size + size / 16 + 64 + 3);
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint packed = out.size();
    static const uint8_t empty = 0;
    if (lzo1x_1_compress(size ? data : &empty, lzo_uint(size), out.data(), &packed, work.data()) !=
        LZO_E_OK) {
        out.clear();
        return false;
    }
    out.resize(packed);
    return true;
}

bool LzoDecompress(const uint8_t* packed, size_t packedSize, size_t expectedSize,
                   std::vector<uint8_t>& out) {
    out.clear();
    if (!LzoInit() || !packed) return false;
    try {
        out.resize(expectedSize);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    lzo_uint length = expectedSize;
    // Gives the library a valid address when nothing is expected and out.data() may be null;
    // length 0 keeps it from being written.
    uint8_t spare = 0;
    const int r = lzo1x_decompress_safe(packed, lzo_uint(packedSize), expectedSize ? out.data() : &spare,
                                        &length, nullptr);
    if (r != LZO_E_OK || length != expectedSize) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace platform
