#include "tools/datakit/Catalogue.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/effects/AttachObject.h"
#include "platform/FileSystem.h"
#include "tools/datakit/PieceMesh.h"

namespace datakit {
namespace {

constexpr Paint kPlywood{206, 164, 108}, kPlywoodDark{150, 112, 70}, kSteel{182, 188, 198}, kConcrete{176, 172, 164},
    kConcreteDark{128, 126, 122}, kPoolBlue{96, 160, 196}, kRed{200, 52, 44}, kWhite{236, 236, 232},
    kGreen{58, 128, 74}, kYellow{236, 196, 60}, kBlue{52, 96, 182}, kBrown{120, 84, 56}, kOrange{232, 128, 40};

using Profile = std::vector<std::pair<float, float>>;

// How far from a piece's walls a visitor's centre stays: its collision radius and a little.
constexpr float kReach = 0.5f;

// A skate-path node string: "skatenode id", its attributes, then "link dest n type t" for each link.
struct Node {
    int id;
    CVector3 at;
    std::string attributes;
    std::vector<std::pair<int, const char*>> links;
};

void AddPaths(PieceMesh& m, const std::vector<Node>& nodes) {
    for (const Node& n : nodes) {
        std::string text = "skatenode " + std::to_string(n.id);
        if (!n.attributes.empty()) text += " " + n.attributes;
        for (const auto& [dest, type] : n.links) text += " link dest " + std::to_string(dest) + " type " + type;
        m.PathNode(text, n.at);
    }
}

// A quarter circle of radius r rising from (x0, 0) toward +x (or -x), as profile points from the
// top down.
Profile Transition(float x0, float r, bool towardPlusX, int steps) {
    Profile p;
    for (int i = steps; i >= 0; --i) {
        const float a = 1.5707963f * float(i) / float(steps);
        const float dx = r * std::sin(a), z = r * (1.0f - std::cos(a));
        p.emplace_back(towardPlusX ? x0 + dx : x0 - dx, z);
    }
    return p;
}

// One transition with a flat deck behind it, from x0 (ground) to x0 +- r, between y0 and y1.
void QuarterPipe(PieceMesh& m, float x0, float r, float deck, bool towardPlusX, float y0, float y1, Paint surface) {
    Profile p = Transition(x0, r, towardPlusX, 8);
    const float back = towardPlusX ? x0 + r + deck : x0 - r - deck;
    p.insert(p.begin(), {back, r});
    p.emplace_back(back, 0.0f);
    if (!towardPlusX) {
        // Counter-clockwise is the other way round when the ramp faces +x.
        std::reverse(p.begin(), p.end() - 1);
    }
    m.Sweep(p, y0, y1, surface, kPlywoodDark);
    const float lip = towardPlusX ? x0 + r : x0 - r;
    m.Block({lip - 0.04f, y0, r}, {lip + 0.04f, y1, r + 0.06f}, kSteel);  // coping
}

// --- the skatable pieces ---

// A half pipe of two transitions facing each other over a flat bottom, open at both sides, with
// two lines across it a few metres apart so that several riders share it.
PieceMesh HalfPipe(const char* name, float r, int width, int depth) {
    PieceMesh m(name);
    const float W = float(width), D = float(depth), flat = W - 2.0f * (r + 0.5f);
    const float left = 0.5f + r, right = W - 0.5f - r;
    QuarterPipe(m, left, r, 0.5f, false, 0, D, kPlywood);
    QuarterPipe(m, right, r, 0.5f, true, 0, D, kPlywood);
    m.Block({left, 0, 0}, {left + flat, D, 0.02f}, kPlywood.Shade(1.05f));
    const float mid = W * 0.5f, near = std::floor(D * 0.3f) + 0.5f, far = std::floor(D * 0.7f) + 0.5f;
    AddPaths(m, {{0, {mid, 0, 0}, "", {{1, "skate"}}},
                 {1, {mid, near, 0.02f}, "target ollie", {{0, "skate"}, {2, "skate_to_top"}, {3, "skate_to_top"}, {5, "skate"}}},
                 {2, {left - r + 0.15f, near, r}, "target air", {{1, "skate"}, {3, "air"}}},
                 {3, {right + r - 0.15f, near, r}, "target air", {{1, "skate"}, {2, "air"}}},
                 {5, {mid, far, 0.02f}, "target ollie", {{1, "skate"}, {6, "skate_to_top"}, {7, "skate_to_top"}, {4, "skate"}}},
                 {6, {left - r + 0.15f, far, r}, "target air", {{5, "skate"}, {7, "air"}}},
                 {7, {right + r - 0.15f, far, r}, "target air", {{5, "skate"}, {6, "air"}}},
                 {4, {mid, D, 0}, "", {{5, "skate"}}}});
    return m;
}

// A straight kicker from the ground up to a lip, jumped off to land behind it.
PieceMesh Kicker(const char* name, float length, float h) {
    PieceMesh m(name);
    m.Sweep({{length, h}, {0, 0}, {length, 0}}, 0.2f, 1.8f, kPlywood, kPlywoodDark);
    m.Block({length - 0.03f, 0.2f, h - 0.03f}, {length + 0.03f, 1.8f, h + 0.02f}, kSteel);
    // Landed on a square's corner clear of the back face by more than a visitor's reach; the way
    // back to the run-up is down the ramp or over the ground round the kicker, not through it.
    const float L = std::ceil(length + kReach);
    AddPaths(m, {{0, {0, 1, 0}, "", {{1, "skate"}}},
                 {1, {length - 0.1f, 1, h}, "target air", {{2, "air"}, {0, "skate"}}},
                 {2, {L, 1, 0}, "", {}}});
    return m;
}

// A bank up to a flat top, dropped off at the back.
PieceMesh Bank(const char* name, float h) {
    PieceMesh m(name);
    m.Sweep({{2.0f, h}, {0, 0}, {3.0f, 0}, {3.0f, h}}, 0, 2, kConcrete, kConcreteDark);
    // Dropped off onto the ground a square beyond the back wall.
    AddPaths(m, {{0, {0, 1, 0}, "", {{1, "skate_to_top"}}},
                 {1, {2.7f, 1, h}, "target ollie", {{2, "ollie"}, {0, "skate"}}},
                 {2, {4, 1, 0}, "", {}}});
    return m;
}

// A box with a ramp up each end and a rail along the deck.
PieceMesh Funbox(const char* name, float h) {
    PieceMesh m(name);
    m.Sweep({{2.8f, h}, {1.2f, h}, {0, 0}, {4, 0}}, 0.3f, 2.7f, kPlywood, kPlywoodDark);
    m.Block({1.3f, 1.45f, h}, {2.7f, 1.55f, h + 0.3f}, kSteel);
    AddPaths(m, {{0, {0, 1, 0}, "", {{1, "skate"}}},
                 {1, {1.2f, 1, h}, "target ollie", {{2, "skate"}, {0, "skate"}, {3, "ollie"}}},
                 {2, {2.8f, 1, h}, "target air", {{4, "skate"}, {1, "skate"}}},
                 {3, {1.3f, 1.5f, h + 0.3f}, "target grind", {{5, "grind_left"}}},
                 {5, {2.7f, 1.5f, h + 0.3f}, "target grind", {{4, "ollie"}}},
                 {4, {4, 1, 0}, "", {{2, "skate"}}}});
    return m;
}

// A grind bar on posts: ollie on at one end, grind, ollie off at the other; either way.
PieceMesh Grindable(const char* name, float length, float h, Paint bar, Paint posts, float thickness) {
    PieceMesh m(name);
    const float y = 0.5f;
    m.Block({0.2f, y - thickness, h - thickness}, {length - 0.2f, y + thickness, h}, bar);
    for (float x = 0.5f; x < length - 0.3f; x += 2.0f) m.Block({x - 0.05f, y - 0.05f, 0}, {x + 0.05f, y + 0.05f, h - thickness}, posts);
    AddPaths(m, {{0, {0, 1, 0}, "", {{1, "ollie"}}},
                 {1, {0.3f, y, h}, "target grind", {{2, "grind_left"}, {0, "ollie"}}},
                 {2, {length - 0.3f, y, h}, "target grind", {{1, "grind_right"}, {3, "ollie"}}},
                 {3, {length, 1, 0}, "", {{2, "ollie"}}}});
    return m;
}

PieceMesh Bench(const char* name) {
    PieceMesh m(name);
    m.Block({0.1f, 0.25f, 0.4f}, {1.9f, 0.75f, 0.46f}, kBrown);                // seat
    m.Block({0.1f, 0.72f, 0.46f}, {1.9f, 0.78f, 0.9f}, kBrown.Shade(0.9f));    // back
    for (float x : {0.2f, 1.7f}) m.Block({x, 0.3f, 0}, {x + 0.1f, 0.75f, 0.4f}, kGreen);
    // Ground against the seat's front edge, a reach from the back; ollied onto from a square
    // beyond each end.
    AddPaths(m, {{0, {-1, 0, 0}, "", {{1, "ollie"}}},
                 {1, {0.15f, 0.2f, 0.46f}, "target grind", {{2, "grind_left"}, {0, "ollie"}}},
                 {2, {1.85f, 0.2f, 0.46f}, "target grind", {{3, "ollie"}}},
                 {3, {3, 0, 0}, "", {}}});
    return m;
}

// Steps up to a landing, ollied down.
PieceMesh Stairs(const char* name, int steps, float top) {
    PieceMesh m(name);
    const float rise = top / float(steps), run = 0.4f;
    for (int i = 0; i < steps; ++i) m.Block({run * float(i), 0.2f, 0}, {3.0f, 1.8f, rise * float(i + 1)}, kConcrete);
    m.Block({0.2f, 0.25f, top * 0.5f}, {run * float(steps), 0.3f, top * 0.5f + 0.6f}, kSteel);  // hand rail
    AddPaths(m, {{0, {0, 1, 0}, "", {{1, "walk"}}},
                 {1, {2.6f, 1, top}, "target ollie", {{0, "ollie"}, {0, "walk"}}}});
    return m;
}

// A raised plywood deck on legs, ollied onto and jumped off.
PieceMesh Decking(const char* name, float h) {
    PieceMesh m(name);
    m.Block({0.1f, 0.1f, h - 0.08f}, {1.9f, 1.9f, h}, kPlywood);
    for (float x : {0.15f, 1.75f})
        for (float y : {0.15f, 1.75f}) m.Block({x, y, 0}, {x + 0.1f, y + 0.1f, h - 0.08f}, kPlywoodDark);
    // Taken off from and landed on a square beyond the legs.
    AddPaths(m, {{0, {-1, 1, 0}, "", {{1, "ollie"}}},
                 {1, {1, 1, h}, "target ollie", {{2, "air"}, {0, "air"}}},
                 {2, {3, 1, 0}, "", {}}});
    return m;
}

// A raised concrete bowl: transitions on all four walls round a pale blue floor, dropped into
// from the deck.
PieceMesh Pool(const char* name, int width, int depth, float r) {
    PieceMesh m(name);
    const float W = float(width), D = float(depth), wall = 0.4f;
    m.Block({wall + r, wall + r, 0}, {W - wall - r, D - wall - r, 0.03f}, kPoolBlue);
    QuarterPipe(m, wall + r, r, 0.0f, false, wall, D - wall, kConcrete);
    QuarterPipe(m, W - wall - r, r, 0.0f, true, wall, D - wall, kConcrete);
    m.SweepAlongX({{wall + r - r, r}, {wall + r, 0}, {0, 0}, {0, r}}, wall + r, W - wall - r, kConcrete, kConcreteDark);
    m.SweepAlongX({{D, r}, {D, 0}, {D - wall - r, 0}, {D - wall, r}}, wall + r, W - wall - r, kConcrete, kConcreteDark);
    for (float x : {0.0f, W - wall}) m.Block({x, 0, 0}, {x + wall, D, r + 0.05f}, kConcreteDark);
    for (float y : {0.0f, D - wall}) m.Block({wall, y, 0}, {W - wall, y + wall, r + 0.05f}, kConcreteDark);
    const float midY = std::floor(D * 0.5f), midX = W * 0.5f;
    // Ollied into over the wall from a square outside it; the lips are ridden up to and back down
    // from. The way out is an air from the floor by the foot of a transition: a visitor that takes
    // off climbing the transition is pushed off the face and falls back, one from the floor clears
    // the coping.
    const float takeOff = wall + r - 0.25f;
    AddPaths(m, {{0, {-1, midY, 0}, "", {{1, "ollie"}}},
                 {1, {wall, midY, r + 0.05f}, "target air", {{2, "skate"}}},
                 {2, {midX, D * 0.5f, 0.03f}, "target ollie", {{1, "skate_to_top"}, {3, "skate_to_top"}, {5, "skate"}, {6, "skate"}}},
                 {3, {W - wall, midY, r + 0.05f}, "target air", {{2, "skate"}}},
                 {4, {W + 1, midY, 0}, "", {{3, "ollie"}}},
                 {5, {takeOff, midY, 0.05f}, "", {{0, "air"}}},
                 {6, {W - takeOff, midY, 0.05f}, "", {{4, "air"}}}});
    return m;
}

// --- facilities and signs ---

// A kiosk with a counter, a striped awning and a sign board; served from the front, queued for
// along it.
PieceMesh Kiosk(const char* name, int width, Paint body, Paint stripe, const char* target, const char* extra = nullptr) {
    PieceMesh m(name);
    const float W = float(width);
    // The counter stands well back from the serving place, so that a visitor (half a metre
    // round) reaches it.
    m.Block({0.15f, 0.9f, 0}, {W - 0.15f, 1.85f, 2.2f}, body);
    m.Block({0.15f, 0.6f, 0}, {W - 0.15f, 0.9f, 1.0f}, kWhite);  // counter
    for (int i = 0; i < width * 3; ++i) {
        const float x0 = 0.15f + (W - 0.3f) * float(i) / float(width * 3), x1 = 0.15f + (W - 0.3f) * float(i + 1) / float(width * 3);
        m.Polygon({{x0, 0.2f, 2.0f}, {x1, 0.2f, 2.0f}, {x1, 0.7f, 2.35f}, {x0, 0.7f, 2.35f}}, i % 2 ? kWhite : stripe,
                  {0.5f * (x0 + x1), 1.5f, 1.0f});
    }
    m.Block({0.3f, 1.1f, 2.2f}, {W - 0.3f, 1.25f, 2.9f}, stripe.Shade(0.85f));   // sign board
    m.Block({0.45f, 1.05f, 2.4f}, {W - 0.45f, 1.1f, 2.7f}, kWhite);             // its lettering band
    std::vector<Node> nodes = {{0, {1, 0, 0}, std::string("target ") + target + " action", {{1, "walk"}}},
                               {1, {0, 0, 0}, "line", {{0, "walk"}}}};
    if (extra) nodes.push_back({2, {W, 0, 0}, std::string("target ") + extra + " action", {{0, "walk"}}});
    if (extra) nodes[0].links.push_back({2, "walk"});
    AddPaths(m, nodes);
    // The grill's steam rises from the roof behind the sign, where the awning does not hide it.
    if (std::string(target) == "buy_food") {
        const CXForm grill(CVector3(W * 0.7f, 1.5f, 2.3f));
        m.Placement(kAttachEffectPlacement, grill,
                    BuildAttachEffectData({CompileAttachEffect(
                        "smoke", "smoketype = 2\r\nfrequency = 4\r\nsmokesize = 0.9\r\nvelocity = 1.2\r\nduration = 4\r\n",
                        nullptr, grill)}));
    }
    return m;
}

PieceMesh Cabin(const char* name, Paint body, Paint trim, const char* target, bool cross) {
    PieceMesh m(name);
    // The door stands back from the place a visitor waits at, out of the visitor's way.
    m.Block({0.2f, 0.7f, 0}, {1.8f, 1.8f, 2.3f}, body);
    m.Block({0.1f, 0.6f, 2.3f}, {1.9f, 1.9f, 2.45f}, trim);  // roof
    m.Block({0.7f, 0.65f, 0}, {1.3f, 0.7f, 1.9f}, trim);      // door
    if (cross) {
        m.Block({0.85f, 0.64f, 1.95f}, {1.15f, 0.65f, 2.25f}, kRed);
        m.Block({0.75f, 0.64f, 2.05f}, {1.25f, 0.65f, 2.15f}, kRed);
    }
    AddPaths(m, {{0, {1, 0, 0}, std::string("target ") + target + " action", {{1, "walk"}}},
                 {1, {0, 0, 0}, "line", {{0, "walk"}}}});
    return m;
}

// A billboard on two posts in the sponsor's colours, three squares wide so that it reads from
// the build camera across the park.
PieceMesh Billboard(const char* name, Paint brand, Paint band) {
    PieceMesh m(name);
    for (float x : {0.45f, 2.47f}) m.Block({x, 0.42f, 0}, {x + 0.08f, 0.58f, 2.0f}, kSteel);
    m.Block({0.0f, 0.4f, 2.0f}, {3.0f, 0.55f, 3.6f}, brand);
    m.Block({0.1f, 0.38f, 2.5f}, {2.9f, 0.4f, 3.1f}, band);
    m.Block({0.1f, 0.55f, 2.5f}, {2.9f, 0.57f, 3.1f}, band);
    return m;
}

// --- the ini files ---

struct Variant {
    std::string size;  // "w,d,h"
    std::string name;
    std::function<PieceMesh()> make;
    int cost;
    // A day's running cost. Each visitor pays about the admission a day, so a first park of four
    // pieces and two stands about meets its costs with the five visitors it holds.
    int operatingCost;
    float useFee = 0.0f;
    const char* footprint = nullptr;
    bool vert = false;
};

struct Item {
    const char* type;
    const char* name;
    int idx;
    std::vector<Variant> variants;
    int sponsorship = -1;
    Paint iconBackground{150, 190, 220};
};

struct Category {
    const char* file;
    const char* tab;
    const char* popup;
    int id;
    std::vector<Item> items;
};

bool Write(const std::string& path, const std::string& text) {
    return platform::WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool WriteIcon(const std::string& path, const PieceMesh& piece, Paint background) {
    // The build menus show catalogue pictures in 28-pixel squares.
    constexpr int kSide = 28;
    return platform::WriteWholeFile(path, TargaFile(kSide, kSide, piece.Icon(kSide, kSide, background)));
}

std::string Number(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", double(v));
    return b;
}

// The category file, its items' meshes and icons.
bool WriteCategory(const std::string& objects, const Category& c) {
    bool ok = true;
    std::string ini = "[Header]\nNumInCategory=" + std::to_string(c.items.size()) + "\n";
    for (size_t n = 0; n < c.items.size(); ++n) {
        const Item& item = c.items[n];
        const std::string icon = std::string(item.type) + "_" + std::to_string(item.idx) + ".tga";
        ini += "\n[Object" + std::to_string(n + 1) + "]\ntype=" + item.type + "\nidx=" + std::to_string(item.idx) +
               "\nname=" + item.name + "\nTarga=" + icon + "\n";
        if (item.sponsorship >= 0) ini += "sponsorship=" + std::to_string(item.sponsorship) + "\n";
        for (size_t v = 0; v < item.variants.size(); ++v) {
            const Variant& variant = item.variants[v];
            const std::string mesh = "sections/" + std::string(item.type) + "_" + std::to_string(item.idx) + "_" +
                                     std::to_string(v) + ".mesh";
            ini += "\n[object" + std::to_string(int(v) + 10 * item.idx + 100) + "]\nsize=" + variant.size +
                   "\nmesh=" + mesh + "\ncost=" + std::to_string(variant.cost) + "\noperating_cost=" +
                   std::to_string(variant.operatingCost) + "\nname=" + variant.name + "\n";
            if (variant.useFee > 0.0f) ini += "usefee=" + Number(variant.useFee) + "\n";
            if (variant.footprint) ini += "footprint=" + std::string(variant.footprint) + "\n";
            if (variant.vert) ini += "vert=1\n";
            const PieceMesh piece = variant.make();
            ok &= piece.Save(objects + mesh);
            if (v == 0) ok &= WriteIcon(objects + icon, piece, item.iconBackground);
        }
    }
    return ok && Write(objects + c.file, ini);
}

bool WriteIndex(const std::string& objects, const char* name, const std::vector<Category>& categories) {
    std::string ini = "[header]\nNumCategories=" + std::to_string(categories.size()) + "\n";
    bool ok = true;
    for (size_t i = 0; i < categories.size(); ++i) {
        const Category& c = categories[i];
        ini += "\n[Cat" + std::to_string(i + 1) + "]\nINIFile=" + c.file + "\nTarga=" + c.tab + "\nPopUpText=" + c.popup +
               "\nCategoryID=" + std::to_string(c.id) + "\n";
        ok &= WriteCategory(objects, c);
        // The tab shows the category's first piece.
        ok &= WriteIcon(objects + c.tab, c.items.front().variants.front().make(), {110, 130, 160});
    }
    return ok && Write(objects + name, ini);
}

// Six categories, so that the tool bar's second piece menu (categories 6 to 10) has one too.
std::vector<Category> BuildingCategories() {
    const Paint ramp{160, 200, 230}, street{200, 200, 180}, pool{170, 220, 220};
    return {
        {"ramps.ini", "tab_ramps.tga", "Ramps", 0,
         {{"half_pipe", "Half Pipe", 0,
           {{"10,8,1.25", "Half Pipe", [] { return HalfPipe("half_pipe_small", 1.25f, 10, 8); }, 3200, 45, 0, nullptr, true},
            {"12,8,2.25", "Half Pipe", [] { return HalfPipe("half_pipe_big", 2.25f, 12, 8); }, 5600, 70, 0, nullptr, true}},
           -1, ramp},
          {"street_ramp", "Kicker", 1,
           {{"2,2,0.5", "Kicker", [] { return Kicker("kicker_low", 1.6f, 0.5f); }, 600, 10},
            {"3,2,1", "Kicker", [] { return Kicker("kicker_high", 2.6f, 1.0f); }, 900, 15}},
           -1, ramp}}},
        {"banks.ini", "tab_banks.tga", "Banks and Boxes", 1,
         {{"slope", "Bank", 0,
           {{"3,2,0.5", "Bank", [] { return Bank("bank_low", 0.5f); }, 1100, 12},
            {"3,2,1", "Bank", [] { return Bank("bank_high", 1.0f); }, 1500, 16}},
           -1, ramp},
          {"funbox", "Funbox", 1, {{"4,3,0.7", "Funbox", [] { return Funbox("funbox", 0.7f); }, 2200, 25}}, -1, ramp}}},
        {"pools.ini", "tab_pools.tga", "Pools", 2,
         {{"pool", "Bowl", 0,
           {{"5,5,1", "Small Bowl", [] { return Pool("bowl_small", 5, 5, 1.0f); }, 7000, 70, 0, nullptr, true},
            {"7,5,1.25", "Big Bowl", [] { return Pool("bowl_big", 7, 5, 1.25f); }, 9800, 95, 0, nullptr, true}},
           0, pool}}},
        {"rails.ini", "tab_rails.tga", "Rails and Curbs", 3,
         {{"rail", "Grind Rail", 0,
           {{"4,1,0.25", "Low Rail", [] { return Grindable("rail_short", 4, 0.25f, kSteel, kRed, 0.04f); }, 400, 6},
            {"6,1,0.5", "High Rail", [] { return Grindable("rail_long", 6, 0.5f, kSteel, kRed, 0.04f); }, 550, 8}},
           -1, street},
          {"curb", "Curb", 1,
           {{"3,1,0.25", "Curb", [] { return Grindable("curb", 3, 0.25f, kConcrete, kConcrete, 0.15f); }, 200, 3}}, -1,
           street}}},
        {"stairs.ini", "tab_stairs.tga", "Stairs", 4,
         {{"stairs", "Stairs", 0,
           {{"3,2,1", "Five Stair", [] { return Stairs("stairs_five", 5, 1.0f); }, 1500, 12},
            {"3,2,0.5", "Three Stair", [] { return Stairs("stairs_three", 3, 0.5f); }, 1100, 10}},
           -1, street}}},
        {"street.ini", "tab_street.tga", "Street", 5,
         {{"bench", "Park Bench", 0, {{"2,1,0.9", "Park Bench", [] { return Bench("bench"); }, 300, 4}}, -1, street},
          {"decking", "Decking", 1,
           {{"2,2,0.5", "Deck", [] { return Decking("deck_low", 0.5f); }, 700, 8},
            {"2,2,1", "Deck", [] { return Decking("deck_high", 1.0f); }, 950, 10}},
           -1, street}}},
    };
}

std::vector<Category> FacilityCategories() {
    const Paint food{240, 210, 170}, care{210, 230, 210};
    return {
        {"food.ini", "tab_food.tga", "Food and Drink", 0,
         {{"food_stand", "Hot Dog Stand", 0,
           {{"2,2,2.9", "Hot Dog Stand", [] { return Kiosk("food_stand", 2, kYellow, kRed, "buy_food"); }, 1400, 35, 4.0f}},
           -1, food},
          {"drink_stand", "Drinks Stand", 1,
           {{"2,2,2.9", "Drinks Stand", [] { return Kiosk("drink_stand", 2, kBlue, kWhite.Shade(0.8f), "buy_drink"); }, 1200,
             30, 3.0f}},
           -1, food},
          {"tshirt_stand", "T-Shirt Stand", 2,
           {{"2,2,2.9", "T-Shirt Stand", [] { return Kiosk("tshirt_stand", 2, kGreen, kYellow, "buy_tshirt"); }, 2000, 35,
             12.0f}},
           -1, food}}},
        {"services.ini", "tab_services.tga", "Services", 1,
         {{"bathroom", "Rest Room", 0,
           {{"2,2,2.5", "Rest Room", [] { return Cabin("bathroom", kWhite.Shade(0.9f), kBlue, "pee", false); }, 1400, 30,
             1.0f}},
           -1, care},
          {"skate_shop", "Skate Shop", 1,
           {{"3,2,2.9", "Skate Shop", [] { return Kiosk("skate_shop", 3, kOrange, kBlue, "buy_skateboard", "cash_machine"); },
             3800, 60, 25.0f}},
           -1, care},
          {"medic", "First Aid", 2,
           {{"2,2,2.5", "First Aid", [] { return Cabin("medic", kWhite, kRed, "first_aid", true); }, 2500, 40, 5.0f}}, -1,
           care}}},
    };
}

bool WriteSponsors(const std::string& objects) {
    struct Sponsor {
        const char* name;
        Paint brand, band;
        int contribution;
    };
    // The four sponsors of the sponsorship menu, in its order.
    const Sponsor sponsors[] = {{"R-Phonic", kRed, kWhite, 150},
                                {"Village", kGreen, kYellow, 250},
                                {"Torqued", kBlue, kOrange, 400},
                                {"Bad Kitty", Paint{52, 52, 56}, Paint{236, 104, 196}, 600}};
    std::string ini = "[header]\nNumSponsors=" + std::to_string(std::size(sponsors)) + "\n";
    bool ok = true;
    for (size_t i = 0; i < std::size(sponsors); ++i) {
        const Sponsor& s = sponsors[i];
        const std::string mesh = "sections/sponsor_" + std::to_string(i) + ".mesh";
        ini += "\n[object" + std::to_string(110 + 10 * i) + "]\nsize=3,1,3.6\nmesh=" + mesh +
               "\ncost=0\noperating_cost=-" + std::to_string(s.contribution) + "\nname=" + s.name + "\n";
        const PieceMesh sign = Billboard(("sponsor_" + std::to_string(i)).c_str(), s.brand, s.band);
        ok &= sign.Save(objects + mesh);
        ok &= WriteIcon(objects + "sponsor_" + std::to_string(i) + ".tga", sign, {200, 200, 200});
    }
    return ok && Write(objects + "sponsors.ini", ini);
}

// A grey tile with a red cross: what a piece without its own picture shows.
bool WriteMissingIcon(const std::string& objects) {
    constexpr int kSide = 28;
    std::vector<uint8_t> bgr(kSide * kSide * 3);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            uint8_t* q = &bgr[size_t(y * kSide + x) * 3];
            const bool border = x < 2 || y < 2 || x >= kSide - 2 || y >= kSide - 2;
            const bool cross = std::abs(x - y) < 3 || std::abs(x + y - kSide + 1) < 3;
            const Paint c = border ? Paint{90, 90, 90} : cross ? kRed : Paint{170, 170, 170};
            q[0] = c.b, q[1] = c.g, q[2] = c.r;
        }
    return platform::WriteWholeFile(objects + "missing.tga", TargaFile(kSide, kSide, bgr));
}

}  // namespace

std::vector<CategoryTab> CatalogueTabs(bool facilities, int side) {
    std::vector<CategoryTab> tabs;
    for (const Category& c : facilities ? FacilityCategories() : BuildingCategories())
        tabs.push_back({c.tab, c.popup, c.items.front().variants.front().make().Icon(side, side, {110, 130, 160})});
    return tabs;
}

bool WriteCatalogue(const std::string& dataFolder) {
    const std::string objects = dataFolder + "/objects/";
    bool ok = platform::CreateDirectory(dataFolder + "/objects") && platform::CreateDirectory(objects + "sections");
    ok &= WriteIndex(objects, "categories.ini", BuildingCategories());
    ok &= WriteIndex(objects, "facilities.ini", FacilityCategories());
    ok &= WriteSponsors(objects);
    ok &= WriteMissingIcon(objects);
    return ok;
}

}  // namespace datakit
