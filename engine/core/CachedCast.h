// dynamic_cast answered once per dynamic type. The collision step asks the same question of the
// same few classes thousands of times a tick, and a failing dynamic_cast walks the hierarchy
// comparing type names. The answer (and the pointer adjustment) depends only on the object's
// dynamic type and on which base subobject the pointer names; the subobject's virtual table
// pointer, which the ABI keeps first in every polymorphic subobject, names both, so it is the key.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace cached_cast {

struct Answer {
    const void* table = nullptr;
    std::ptrdiff_t adjust = 0;  // from the pointer to the result
    bool castable = false;
};

inline const void* TableOf(const void* object) {
    const void* table;
    std::memcpy(&table, object, sizeof table);
    return table;
}

// Another class than the last one asked about: its answer from the kept ones, or worked out
// and kept; it becomes the last answer.
template <class To, class From>
[[gnu::noinline]] To* Lookup(From* p, const void* table, Answer& last) {
    constexpr int kEntries = 16;
    thread_local Answer entries[kEntries];
    thread_local int used = 0;
    char* const at = reinterpret_cast<char*>(p);
    for (int i = 0; i < used; ++i)
        if (entries[i].table == table) {
            last = entries[i];
            return last.castable ? reinterpret_cast<To*>(at + last.adjust) : nullptr;
        }
    To* result = dynamic_cast<To*>(p);
    const Answer answer{table, result ? reinterpret_cast<char*>(result) - at : 0, result != nullptr};
    if (used < kEntries) entries[used++] = answer;
    last = answer;
    return result;
}

}  // namespace cached_cast

template <class To, class From>
To* CachedDynamicCast(From* p) {
    static_assert(std::is_polymorphic_v<From>);
    if (!p) return nullptr;
    // Runs of one class are the common case: the last answer is tried first, inline.
    thread_local cached_cast::Answer last;
    const void* table = cached_cast::TableOf(p);
    if (table == last.table) [[likely]]
        return last.castable ? reinterpret_cast<To*>(reinterpret_cast<char*>(p) + last.adjust) : nullptr;
    return cached_cast::Lookup<To>(p, table, last);
}
