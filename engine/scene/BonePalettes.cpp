// The bone sets of a skinned mesh's faces, from which its sections are kept within the bone
// palette of a skinning shader.
#include <algorithm>
#include <cfloat>
#include <iterator>
#include <vector>

#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonData.h"

namespace {

// Fewer new bones always cost less; among as many, a lower highest new bone costs less. own is
// ascending.
double AddCost(const std::vector<uint32_t>& own, const std::set<uint32_t>& set, uint32_t limit, uint32_t boneCount) {
    uint32_t added = 0, highest = 0;
    for (uint32_t b : own)
        if (!set.count(b)) {
            ++added;
            highest = b;
        }
    // Tested before the limit, so a face that needs nothing new can join even a full set.
    if (added == 0) return 0.0;
    if (set.size() + added > limit) return FLT_MAX;
    // The fraction breaks ties and must stay below 1 so that it cannot outweigh a whole bone. With
    // 20 bones, a face adding bones 5 and 9 costs 2 + 9/20 = 2.45, still less than one adding
    // three.
    float r = float(highest) / float(boneCount);
    // Catches the NaN of 0/0 when the bone count is zero.
    if (!(r >= 0.0f)) r = 0.0f;
    if (r > 0.9999f) r = 0.9999f;
    return double(added) + double(r);
}

}  // namespace

// Adds to the set without clearing it, so a caller can gather a whole section over several calls.
// A null skeleton or a face past the index list adds nothing.
void ShadedMesh::CollectFaceBones(uint32_t face, std::set<uint32_t>& bones) const {
    if (!skeleton || size_t(face) * 3 + 2 >= faceIndices.size()) return;
    for (int corner = 0; corner < 3; ++corner) {
        const uint32_t vertex = faceIndices[size_t(face) * 3 + corner];
        for (uint32_t i = 0, n = skeleton->GetInfluenceCount(vertex); i < n; ++i)
            bones.insert(skeleton->GetInfluence(vertex, i).bone);
    }
}

double ShadedMesh::ComputeBoneAddCost(uint32_t face, const std::set<uint32_t>& bones, uint32_t limit) const {
    std::set<uint32_t> own;
    CollectFaceBones(face, own);
    return AddCost(std::vector<uint32_t>(own.begin(), own.end()), bones, limit, skeleton ? skeleton->BoneCount() : 0);
}

// Grows pieces greedily: each starts from a seed face and takes the cheapest remaining face until
// none fits under the limit. Pieces are appended to the output, and faceList ends up empty.
void ShadedMesh::SplitByBoneLimit(std::vector<uint32_t>& faceList, uint32_t boneLimit,
                                  std::vector<std::vector<uint32_t>>& pieces) const {
    if (!skeleton) {
        pieces.push_back(std::move(faceList));
        faceList.clear();
        return;
    }
    // Every face's bones once, in ascending order.
    std::vector<std::vector<uint32_t>> bonesOf(faceList.size());
    for (size_t i = 0; i < faceList.size(); ++i) {
        std::set<uint32_t> own;
        CollectFaceBones(faceList[i], own);
        bonesOf[i].assign(own.begin(), own.end());
    }
    const float cutting = float(skeleton->paletteCuttingCount);
    // Holds positions in faceList and bonesOf, not face numbers. Erasing keeps their order, so
    // ties go to the earlier face.
    std::vector<size_t> remaining(faceList.size());
    for (size_t i = 0; i < remaining.size(); ++i) remaining[i] = i;

    while (!remaining.empty()) {
        // Seed: few bones, low bones. A face without influences scores 0; without a cutting
        // count the bone count does not weigh in.
        size_t seedAt = 0;
        float best = 0.0f;
        for (size_t k = 0; k < remaining.size(); ++k) {
            const std::vector<uint32_t>& own = bonesOf[remaining[k]];
            float score = 0.0f;
            if (!own.empty()) {
                score = float(own.front());
                // With a cutting count of 20, lowest bone 4 and 6 bones score 4 + 6/60 = 4.1; with
                // 3 bones the score is 4.05, which wins.
                if (cutting > 0.0f) score += float(own.size()) / (3.0f * cutting);
            }
            if (k == 0 || score < best) {
                best = score;
                seedAt = k;
            }
        }
        // The seed is not measured against the limit, so each pass uses up at least one face and
        // the loop ends. A seed over the limit is joined only by faces that add no bones.
        std::vector<uint32_t> piece{faceList[remaining[seedAt]]};
        std::set<uint32_t> set(bonesOf[remaining[seedAt]].begin(), bonesOf[remaining[seedAt]].end());
        remaining.erase(remaining.begin() + ptrdiff_t(seedAt));
        while (!remaining.empty()) {
            double cheapest = FLT_MAX;
            size_t winner = 0;
            for (size_t k = 0; k < remaining.size(); ++k) {
                const double cost = AddCost(bonesOf[remaining[k]], set, boneLimit, skeleton->BoneCount());
                if (cost < cheapest) {
                    cheapest = cost;
                    winner = k;
                    if (cost == 0.0) break;  // nothing costs less, and the first of equals wins
                }
            }
            if (!(cheapest < FLT_MAX)) break;
            piece.push_back(faceList[remaining[winner]]);
            set.insert(bonesOf[remaining[winner]].begin(), bonesOf[remaining[winner]].end());
            remaining.erase(remaining.begin() + ptrdiff_t(winner));
        }
        pieces.push_back(std::move(piece));
    }
    faceList.clear();
}

// Packs sections first-fit into shared palettes. With size 4, sections using {1,2,3} and {3,4}
// share {1,2,3,4}, and a later one using {5} opens a second palette.
void ShadedMesh::BuildBonePalettes(uint32_t paletteSize) {
    if (!skeleton || !sections) return;
    const uint32_t n = sections->SectionCount();
    std::vector<std::set<uint32_t>> palettes;
    std::vector<uint32_t> map(n);
    size_t largest = 0;
    for (uint32_t s = 0; s < n; ++s) {
        std::set<uint32_t> own;
        for (uint32_t f = sections->faceStarts[s]; f < sections->faceStarts[s + 1]; ++f) CollectFaceBones(f, own);
        size_t j = 0;
        for (; j < palettes.size(); ++j) {
            std::set<uint32_t> joined = palettes[j];
            joined.insert(own.begin(), own.end());
            if (joined.size() <= paletteSize) {
                palettes[j] = std::move(joined);
                break;
            }
        }
        // A section that alone exceeds the size also lands here, so the stored paletteSize can be
        // above the argument.
        if (j == palettes.size()) palettes.push_back(std::move(own));
        map[s] = uint32_t(j);
        largest = std::max(largest, palettes[j].size());
    }
    skeleton->paletteSize = uint32_t(largest);
    skeleton->sectionPalettes = std::move(map);
    skeleton->palettes.clear();
    for (const std::set<uint32_t>& palette : palettes) {
        // Each palette gets the length of the largest one; the used part is in ascending bone
        // order and the tail holds kNone.
        auto bones = std::make_unique<uint32_t[]>(largest);
        std::fill_n(bones.get(), largest, CSkeletonData::kNone);
        std::copy(palette.begin(), palette.end(), bones.get());
        skeleton->palettes.push_back(std::move(bones));
    }
}
