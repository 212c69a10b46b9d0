// The screen at the end of an exhibition run: the standings of the player and the computer
// skaters in two columns, the verdict, and a retry or a way back to the career.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/runtime/GameActionLayer.h"

class CExhibitionChallenge;
class CSkater;
class CUIListBox;

constexpr const char* kExhibitionResultsBank = "data/ui/ExhibitionResults/ExhibitionResults.bin";
// The loss of a run the skater left before the time was up.
constexpr const char* kSkaterLostVerdict = "fail_left_park";

namespace ExhibitionResultsId {
constexpr int32_t Retry = 1;
constexpr int32_t Quit = 2;
constexpr int32_t Verdict = 3;
constexpr int32_t Background = 4;
constexpr int32_t TopNames = 5;
constexpr int32_t TopScores = 6;
constexpr int32_t RestNames = 7;
constexpr int32_t RestScores = 8;
}  // namespace ExhibitionResultsId

struct ExhibitionStanding {
    CSkater* skater = nullptr;
    float score = 0.0f;
    bool player = false;
};

struct RankedStanding {
    std::string name;
    int32_t shownScore = 0;
    bool player = false;
};

// A computer skater's head start: 100 k plus a draw from -20 to 19, never below 0.
int32_t DrawExhibitionBase(int32_t k);
// Ranks the standings, best first: repeatedly the last remaining entry whose score beats the best
// truncated score seen before it in the walk. Computer entries take names drawn from names (each
// used once); once those run out an entry keeps its own skater's name. Answers the player's rank
// (1 first), 0 when the player is not among them.
int32_t RankExhibitionStandings(std::vector<ExhibitionStanding> standings, std::vector<const char*>& names,
                                const std::string& playerName, std::vector<RankedStanding>& ranked);

class CExhibitionResults : public CUIActionLayer {
public:
    static constexpr size_t kStandings = 10;
    static constexpr size_t kColumnRows = 5;

    explicit CExhibitionResults(CExhibitionChallenge* challenge);

    void Init(bool authoritative) override;
    void Update(float dt) override;

    std::vector<const char*> names;
    CExhibitionChallenge* challenge = nullptr;
    CUIListBox* topNames = nullptr;
    CUIListBox* topScores = nullptr;
    CUIListBox* restNames = nullptr;
    CUIListBox* restScores = nullptr;
    int32_t playerRank = 0;
    bool won = false;

private:
    // Every skater of the world with its score, padded to ten with new skaters at the start.
    std::vector<ExhibitionStanding> CollectStandings();
};
