// The world's table of networked objects by ID: a chained hash table whose walk order is part of
// what callers see (files are written in it). Bucket = ID mod bucket count; bucket counts come
// from a fixed prime sequence; a new entry goes to the front of its chain; growing moves each
// chain's entries, front first, to the front of their new chains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CGameObject;

class ObjectIdTable {
public:
    struct Node {
        uint32_t id;
        CGameObject* object;
        Node* next;
    };

    explicit ObjectIdTable(size_t expectedEntries = 100);
    ~ObjectIdTable();
    ObjectIdTable(const ObjectIdTable&) = delete;
    ObjectIdTable& operator=(const ObjectIdTable&) = delete;

    // False (and nothing stored) when the ID is already present.
    bool Insert(uint32_t id, CGameObject* object);
    CGameObject* Find(uint32_t id) const;
    // The object that was stored, or null when the ID was absent.
    CGameObject* Erase(uint32_t id);
    void Clear();

    size_t Count() const { return m_count; }
    size_t BucketCount() const { return m_buckets.size(); }

    // Walk in table order. Next() finds its way on from the node it was given even after the
    // table has grown, as long as that node is still in the table.
    Node* First() const;
    Node* Next(const Node* node) const;

    // Every entry in walk order.
    std::vector<Node> Entries() const;

    // The smallest prime of the sequence that is at least n.
    static size_t NextBucketCount(size_t n);

private:
    void Reserve(size_t entries);

    std::vector<Node*> m_buckets;
    size_t m_count = 0;
};
