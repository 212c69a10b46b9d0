/*
 * Stores each entry as a heap node that the table owns, while the objects stay with the caller.
 * Insertion grows the bucket array first, which keeps at least one bucket per entry until the
 * prime sequence runs out. Lookup, removal and the walk all derive the bucket from the ID and the
 * current bucket count.
 */
#include "engine/runtime/ObjectIdTable.h"

namespace {
constexpr size_t kPrimes[] = {53ul,         97ul,         193ul,       389ul,       769ul,
                              1543ul,       3079ul,       6151ul,      12289ul,     24593ul,
                              49157ul,      98317ul,      196613ul,    393241ul,    786433ul,
                              1572869ul,    3145739ul,    6291469ul,   12582917ul,  25165843ul,
                              50331653ul,   100663319ul,  201326611ul, 402653189ul, 805306457ul,
                              1610612741ul, 3221225473ul, 4294967291ul};
}

size_t ObjectIdTable::NextBucketCount(size_t n) {
    for (size_t p : kPrimes)
        if (p >= n) return p;
    // Past the last prime the count stays there and the chains simply grow longer.
    return kPrimes[sizeof(kPrimes) / sizeof(kPrimes[0]) - 1];
}

ObjectIdTable::ObjectIdTable(size_t expectedEntries)
    : m_buckets(NextBucketCount(expectedEntries), nullptr) {}

ObjectIdTable::~ObjectIdTable() { Clear(); }

void ObjectIdTable::Reserve(size_t entries) {
    size_t old = m_buckets.size();
    if (entries <= old) return;
    size_t n = NextBucketCount(entries);
    if (n <= old) return;
    std::vector<Node*> grown(n, nullptr);
    for (size_t b = 0; b < old; ++b) {
        Node* first = m_buckets[b];
        while (first) {
            // Entries that share a chain before and after growing swap their order. IDs 5146 and 5
            // both fall in bucket 5 of 53 and of 97, so the chain 5146, 5 becomes 5, 5146.
            size_t nb = first->id % n;
            m_buckets[b] = first->next;
            first->next = grown[nb];
            grown[nb] = first;
            first = m_buckets[b];
        }
    }
    m_buckets.swap(grown);
}

bool ObjectIdTable::Insert(uint32_t id, CGameObject* object) {
    // Must come before the bucket is computed, since growing changes the modulus. It also runs for
    // an ID that is then refused, so a duplicate can still grow the table.
    Reserve(m_count + 1);
    size_t b = id % m_buckets.size();
    for (Node* n = m_buckets[b]; n; n = n->next)
        if (n->id == id) return false;
    m_buckets[b] = new Node{id, object, m_buckets[b]};
    ++m_count;
    return true;
}

CGameObject* ObjectIdTable::Find(uint32_t id) const {
    for (Node* n = m_buckets[id % m_buckets.size()]; n; n = n->next)
        if (n->id == id) return n->object;
    return nullptr;
}

CGameObject* ObjectIdTable::Erase(uint32_t id) {
    // Points at whichever pointer leads to the current node, so the chain's head is unlinked like
    // any other node.
    Node** link = &m_buckets[id % m_buckets.size()];
    while (*link) {
        Node* n = *link;
        if (n->id == id) {
            CGameObject* object = n->object;
            *link = n->next;
            delete n;
            --m_count;
            return object;
        }
        link = &n->next;
    }
    return nullptr;
}

void ObjectIdTable::Clear() {
    for (Node*& head : m_buckets) {
        while (head) {
            Node* n = head;
            head = n->next;
            delete n;
        }
    }
    m_count = 0;
}

ObjectIdTable::Node* ObjectIdTable::First() const {
    for (Node* head : m_buckets)
        if (head) return head;
    return nullptr;
}

ObjectIdTable::Node* ObjectIdTable::Next(const Node* node) const {
    if (!node) return nullptr;
    if (node->next) return node->next;
    for (size_t b = node->id % m_buckets.size() + 1; b < m_buckets.size(); ++b)
        if (m_buckets[b]) return m_buckets[b];
    return nullptr;
}

// The copies let a caller change the table while going through them, but their next pointers still
// refer to the table's own nodes.
std::vector<ObjectIdTable::Node> ObjectIdTable::Entries() const {
    std::vector<Node> out;
    out.reserve(m_count);
    for (Node* n = First(); n; n = Next(n)) out.push_back(*n);
    return out;
}
