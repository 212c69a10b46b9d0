// The last closest feature pair of every ordered pair of polyhedron trees, so that the next
// search between the same trees starts where the last one ended. A tree forgets its entries
// when it is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Feature;
class PolyhedronTree;

class FeaturePairCache {
public:
    struct Record {
        const Feature* featureA = nullptr;
        const Feature* featureB = nullptr;
    };

    FeaturePairCache();
    ~FeaturePairCache();
    FeaturePairCache(const FeaturePairCache&) = delete;
    FeaturePairCache& operator=(const FeaturePairCache&) = delete;

    // The pair's record, made empty when absent.
    Record& FindOrInsert(const PolyhedronTree* a, const PolyhedronTree* b);
    // Removes every entry that names the tree on either side.
    void Forget(const PolyhedronTree* tree);
    void Clear();

    size_t GetEntryCount() const { return entries_; }
    size_t GetBucketCount() const { return buckets_.size(); }

private:
    struct Node {
        Node* next;
        const PolyhedronTree* a;
        const PolyhedronTree* b;
        Record record;
    };
    static size_t Hash(const PolyhedronTree* a, const PolyhedronTree* b, size_t buckets);
    void Rehash(size_t wanted);

    std::vector<Node*> buckets_;
    size_t entries_ = 0;
};

// The one cache of the program.
FeaturePairCache& GetFeaturePairCache();
