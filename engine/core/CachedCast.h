// dynamic_cast answered once per dynamic type. The collision step asks the same question of the
// same few classes thousands of times a tick, and a failing dynamic_cast walks the hierarchy
// comparing type names. The answer (and the pointer adjustment) depends only on the object's
// dynamic type and on which base subobject the pointer names, so both form the key.
#pragma once

#include <cstddef>
#include <typeinfo>

template <class To, class From>
To* CachedDynamicCast(From* p) {
    if (!p) return nullptr;
    struct Entry {
        const std::type_info* type;
        std::ptrdiff_t fromTop;  // where p lies in the whole object
        std::ptrdiff_t adjust;   // from p to the result
        bool castable;
    };
    constexpr int kEntries = 16;
    thread_local Entry entries[kEntries];
    thread_local int used = 0;

    const std::type_info* type = &typeid(*p);
    char* const at = reinterpret_cast<char*>(p);
    const std::ptrdiff_t fromTop = at - static_cast<char*>(dynamic_cast<void*>(p));
    for (int i = 0; i < used; ++i) {
        const Entry& e = entries[i];
        if (e.type == type && e.fromTop == fromTop) return e.castable ? reinterpret_cast<To*>(at + e.adjust) : nullptr;
    }
    To* result = dynamic_cast<To*>(p);
    if (used < kEntries) {
        const std::ptrdiff_t adjust = result ? reinterpret_cast<char*>(result) - at : 0;
        entries[used++] = {type, fromTop, adjust, result != nullptr};
    }
    return result;
}
