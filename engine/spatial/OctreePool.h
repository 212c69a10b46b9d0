// Blocks for the octree's cells and list entries, kept on a free list once made: moving objects
// leave and re-enter their cells every tick (and empty cells are pruned and made again), which
// then costs no allocation once the pool is warm. Under AddressSanitizer blocks come from the
// heap each time, so a stale entry is still caught.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUARBY_OCTREE_POOL_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARBY_OCTREE_POOL_HEAP 1
#endif
#endif

template <class T>
class OctreePool {
public:
    static void* Take() {
#ifdef QUARBY_OCTREE_POOL_HEAP
        return ::operator new(sizeof(T));
#else
        State& s = Instance();
        if (!s.free) s.Grow();
        Block* b = s.free;
        s.free = b->next;
        return b;
#endif
    }
    static void Give(void* p) {
        if (!p) return;
#ifdef QUARBY_OCTREE_POOL_HEAP
        ::operator delete(p);
#else
        State& s = Instance();
        Block* b = static_cast<Block*>(p);
        b->next = s.free;
        s.free = b;
#endif
    }

private:
    union Block {
        Block* next;
        alignas(T) unsigned char bytes[sizeof(T)];
    };
    struct State {
        Block* free = nullptr;
        size_t made = 0;
        void Grow() {
            // Chunks double up to 4096 blocks.
            const size_t n = made < 64 ? 64 : made < 4096 ? made : 4096;
            Block* chunk = static_cast<Block*>(::operator new(n * sizeof(Block)));
            for (size_t i = n; i-- > 0;) {
                chunk[i].next = free;
                free = &chunk[i];
            }
            made += n;
        }
    };
    // Never destroyed: lists of static octrees give their blocks back during exit.
    static State& Instance() {
        static State* s = new State;
        return *s;
    }
};
