/*
 * Keeps a chained hash table from an ordered pair of tree addresses to a record of two features.
 * Lookup inserts an empty record for a new pair and grows the table once entries would outnumber
 * buckets. Growing relinks the nodes without copying them, so a record reference stays valid until
 * Forget or Clear deletes its node. Keys are bare addresses, so a tree's entries must be gone
 * before its address is reused.
 */
#include "engine/physics/FeaturePairCache.h"

#include <cstdlib>

namespace {

constexpr unsigned long kPrimes[] = {53ul,        97ul,        193ul,       389ul,       769ul,
                                     1543ul,      3079ul,      6151ul,      12289ul,     24593ul,
                                     49157ul,     98317ul,     196613ul,    393241ul,    786433ul,
                                     1572869ul,   3145739ul,   6291469ul,   12582917ul,  25165843ul,
                                     50331653ul,  100663319ul, 201326611ul, 402653189ul, 805306457ul,
                                     1610612741ul, 3221225473ul, 4294967291ul};

size_t NextPrime(size_t n) {
    for (unsigned long p : kPrimes)
        if (p >= n) return p;
    return kPrimes[sizeof kPrimes / sizeof kPrimes[0] - 1];
}

uint32_t Identity(const PolyhedronTree* t) { return uint32_t(reinterpret_cast<uintptr_t>(t)); }

}  // namespace

FeaturePairCache::FeaturePairCache() { buckets_.assign(NextPrime(3000), nullptr); }

FeaturePairCache::~FeaturePairCache() { Clear(); }

size_t FeaturePairCache::Hash(const PolyhedronTree* a, const PolyhedronTree* b, size_t buckets) {
    // Swapping B's halves makes the hash depend on order: identities 0x1000 and 0x2000 mix to
    // 0x20001000, the reverse pair to 0x10002000.
    const uint32_t B = Identity(b);
    return size_t(((B >> 16) ^ (B << 16)) ^ Identity(a)) % buckets;
}

void FeaturePairCache::Rehash(size_t wanted) {
    const size_t count = NextPrime(wanted);
    if (count <= buckets_.size()) return;
    std::vector<Node*> fresh(count, nullptr);
    for (Node* head : buckets_)
        while (head) {
            Node* next = head->next;
            const size_t h = Hash(head->a, head->b, count);
            head->next = fresh[h];
            fresh[h] = head;
            head = next;
        }
    buckets_.swap(fresh);
}

FeaturePairCache::Record& FeaturePairCache::FindOrInsert(const PolyhedronTree* a, const PolyhedronTree* b) {
    for (Node* n = buckets_[Hash(a, b, buckets_.size())]; n; n = n->next)
        if (n->a == a && n->b == b) return n->record;
    // The table starts with 3079 buckets, so the 3080th entry grows it to 6151. The bucket is
    // hashed again afterwards because the modulus may have changed.
    if (entries_ + 1 > buckets_.size()) Rehash(entries_ + 1);
    const size_t h = Hash(a, b, buckets_.size());
    buckets_[h] = new Node{buckets_[h], a, b, {}};
    ++entries_;
    return buckets_[h]->record;
}

void FeaturePairCache::Forget(const PolyhedronTree* tree) {
    if (!entries_) return;
    // The hash mixes both addresses, so a tree's entries can lie in any bucket and the whole table
    // is walked.
    for (Node*& head : buckets_)
        for (Node** link = &head; *link;) {
            Node* n = *link;
            if (n->a == tree || n->b == tree) {
                *link = n->next;
                delete n;
                --entries_;
            } else {
                link = &n->next;
            }
        }
}

void FeaturePairCache::Clear() {
    for (Node*& head : buckets_)
        while (head) {
            Node* next = head->next;
            delete head;
            head = next;
        }
    entries_ = 0;
}

FeaturePairCache& GetFeaturePairCache() {
    // Never destroyed: trees that die during the program's exit still forget their entries.
    static FeaturePairCache* cache = [] {
        auto* c = new FeaturePairCache;
        // Frees the nodes but not the cache itself, so a later Forget finds zero entries and
        // returns at once.
        std::atexit([] { GetFeaturePairCache().Clear(); });
        return c;
    }();
    return *cache;
}
