// The hero as small tables: bones with their rest offsets, boxes on the bones for the body, the
// uniforms' colour patches (the hero's and the soldiers'), and a pose function per kind of
// motion that the animation ids name. The world is y up: the figure stands on its root.
#include "herocontent.h"

#include "animationwriter.h"
#include "clumpwriter.h"
#include "fontwriter.h"
#include "geometry.h"
#include "hierarchy.h"
#include "hierarchywriter.h"
#include "rdanimset.h"
#include "skeletonwriter.h"
#include "skinwriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

namespace
{
constexpr float kPi = 3.14159265f;

// ---- The figure ----------------------------------------------------------------------------------

struct Bone
{
    const char* name;
    int32_t parent; ///< an earlier bone, -1 for the root
    float offset[3]; ///< from the parent, at rest (no bone turns at rest)
};

// Facing +z, the figure's left is +x. The root stands on the ground; the feet's soles are at 0.
const Bone kBones[] = {
    {"DummyRootBone", -1, {0, 0, 0}},  {"Pelvis", 0, {0, 95, 0}},        {"Upper_Torso", 1, {0, 35, 0}},
    {"Head", 2, {0, 40, 0}},           {"Left_Uparm", 2, {20, 35, 0}},   {"Left_Lowarm", 4, {0, -30, 0}},
    {"Right_Uparm", 2, {-20, 35, 0}},  {"Right_Lowarm", 6, {0, -30, 0}}, {"Right_Hand", 7, {0, -28, 0}},
    {"Left_Upleg", 1, {10, -5, 0}},    {"Left_Lowleg", 9, {0, -42, 0}},  {"Left_Foot", 10, {0, -42, 0}},
    {"Right_Upleg", 1, {-10, -5, 0}},  {"Right_Lowleg", 12, {0, -42, 0}}, {"Right_Foot", 13, {0, -42, 0}},
};
constexpr int32_t kBoneCount = int32_t(sizeof(kBones) / sizeof(kBones[0]));
/// From the hip to the ankle, both leg bones' length.
constexpr float kLegLength = 84.0f;
/// The way between two steps on a ladder: from one rung to the next, and a half stride on to or
/// off its top.
constexpr float kLadderStep = 50.0f;
enum BoneIndex
{
    kRoot, kPelvis, kTorso, kHead, kLUparm, kLLowarm, kRUparm, kRLowarm, kRHand,
    kLUpleg, kLLowleg, kLFoot, kRUpleg, kRLowleg, kRFoot
};

/// The texture's patches: one flat colour each, in a 4 x 2 grid of 8 x 16 texels.
enum Patch
{
    kCloth,
    kTrousers,
    kSkin,
    kBoot,
    kGun,
    kBelt,
    kHair,
    kPatchCount
};
/// A uniform: its texture's name and the colour of each patch, in the order of the patches.
struct Uniform
{
    const char* texture;
    uint8_t colours[kPatchCount][3];
};
// Cloth, trousers, skin, boots, gun, belt, hair (a helmet for the soldiers).
const Uniform kUniforms[] = {
    {kHeroTextureName,
     {{kHeroCloth[0], kHeroCloth[1], kHeroCloth[2]},
      {60, 70, 40},
      {215, 170, 130},
      {50, 35, 25},
      {40, 40, 45},
      {95, 70, 40},
      {70, 50, 30}}},
    {kSoldierTextureName,
     {{kSoldierCloth[0], kSoldierCloth[1], kSoldierCloth[2]},
      {80, 84, 78},
      {210, 165, 125},
      {30, 28, 26},
      {40, 40, 45},
      {45, 42, 38},
      {88, 95, 80}}},
};
constexpr int32_t kPatchWidth = 8, kPatchHeight = 16, kPatchColumns = 4;

/// A box of the body, in model space at rest, on one bone.
struct Box
{
    int32_t bone;
    float low[3];
    float high[3];
    Patch patch;
};

// Pelvis and belt, torso, head with its hair (or helmet) on top and at the back, arms, the right
// hand holding a gun, legs and boots; model space at rest, in the figure's units (a metre is
// 100). The head's top stands 12 over its bone (170), the head's size the game keeps clear.
const Box kBody[] = {
    {kPelvis, {-14, 85, -9}, {14, 100, 9}, kTrousers}, {kPelvis, {-15, 96, -10}, {15, 100, 10}, kBelt},
    {kTorso, {-17, 100, -10}, {17, 160, 10}, kCloth},  {kHead, {-9, 160, -10}, {9, 182, 10}, kSkin},
    {kHead, {-10, 178, -11}, {10, 182, 6}, kHair},     {kHead, {-10, 166, -11}, {10, 178, -6}, kHair},
    {kLUparm, {18, 135, -4}, {26, 165, 4}, kCloth},    {kLLowarm, {18, 108, -4}, {26, 135, 4}, kSkin},
    {kRUparm, {-26, 135, -4}, {-18, 165, 4}, kCloth},  {kRLowarm, {-26, 110, -4}, {-18, 135, 4}, kSkin},
    {kRHand, {-25, 100, -3}, {-19, 110, 3}, kSkin},    {kRHand, {-23, 103, 0}, {-21, 109, 35}, kGun},
    {kLUpleg, {4, 48, -6}, {16, 90, 6}, kTrousers},    {kLLowleg, {5, 6, -5}, {15, 48, 5}, kTrousers},
    {kLFoot, {4, 0, -5}, {16, 6, 14}, kBoot},          {kRUpleg, {-16, 48, -6}, {-4, 90, 6}, kTrousers},
    {kRLowleg, {-15, 6, -5}, {-5, 48, 5}, kTrousers},  {kRFoot, {-16, 0, -5}, {-4, 6, 14}, kBoot},
};

std::array<float, 3> RestPosition(int32_t bone)
{
    std::array<float, 3> p = {0, 0, 0};
    for (int32_t b = bone; b >= 0; b = kBones[b].parent)
        for (int i = 0; i < 3; ++i)
            p[size_t(i)] += kBones[b].offset[i];
    return p;
}

bool IsLeaf(int32_t bone)
{
    for (const Bone& b : kBones)
        if (b.parent == bone)
            return false;
    return true;
}

bool HasLaterSibling(int32_t bone)
{
    for (int32_t b = bone + 1; b < kBoneCount; ++b)
        if (kBones[b].parent == kBones[bone].parent)
            return true;
    return false;
}

std::string ToString(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// ---- Poses -------------------------------------------------------------------------------------

using Quat = std::array<float, 4>;

Quat Axis(float x, float y, float z, float degrees)
{
    const float h = degrees * kPi / 360.0f;
    return {x * std::sin(h), y * std::sin(h), z * std::sin(h), std::cos(h)};
}

Quat Mul(const Quat& a, const Quat& b)
{
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

/// One pose: each bone's turn about x, y, z (degrees, applied x then y then z) and the root's and
/// pelvis's moves from rest.
struct Pose
{
    float turn[kBoneCount][3] = {};
    float root[3] = {};
    float pelvis[3] = {};
};

/// The motion an id's words ask for, at phase s (0 .. 1 of the duration).
struct Motion
{
    float duration = 1.0f;
    float forward = 0, side = 0, climb = 0; ///< root travel over the duration
    float yaw = 0;                          ///< root turn over the duration
    float stride = 0;                       ///< leg swing, degrees
    float arms = 10;                        ///< arm swing when not aiming
    bool stepOff = false;                   ///< the climb first, then the travel forward
    bool stepOn = false;                    ///< the travel first, then the turn and the climb
    /// The fraction of the duration by which the root's travel and turn are done (a step off or
    /// on in two halves of it); still after it.
    float moveEnd = 1.0f;
    bool aim = false, crouch = false, roll = false, die = false, hit = false, reload = false, shoot = false,
         strike = false, change = false, raise = false, ladder = false, lean = false;
};

bool Has(const std::string& id, const char* word)
{
    return id.find(word) != std::string::npos;
}

Motion MotionOf(const std::string& id)
{
    Motion m;
    m.aim = Has(id, "_A_") || Has(id, "SHOOT");
    m.crouch = Has(id, "CROUCH");
    m.ladder = Has(id, "LADDER");
    if (Has(id, "WALK") || Has(id, "PATROL"))
    {
        m.stride = 25;
        m.forward = Has(id, "PATROL") ? 60.0f : 100.0f;
    }
    if (Has(id, "RUN"))
    {
        m.stride = 40, m.duration = 0.6f, m.forward = 180.0f;
        if (Has(id, "BANK_L"))
            m.yaw = 20;
        if (Has(id, "BANK_R"))
            m.yaw = -20;
    }
    if (m.crouch && (Has(id, "_F_") || Has(id, "_L_") || Has(id, "_R_") || Has(id, "_B_")))
        m.stride = 15, m.forward = 60.0f;
    // Aimed steps go the way their letter says; the figure keeps facing ahead.
    if (Has(id, "_L_A") || Has(id, "WALK_L"))
        m.side = m.forward, m.forward = 0;
    if (Has(id, "_R_A") || Has(id, "WALK_R"))
        m.side = -m.forward, m.forward = 0;
    if (Has(id, "_B_A") || Has(id, "WALK_B"))
        m.forward = -m.forward;
    if (Has(id, "TURN_L"))
        m.yaw = 90, m.duration = 0.5f, m.stride = 10;
    if (Has(id, "TURN_R"))
        m.yaw = -90, m.duration = 0.5f, m.stride = 10;
    if (Has(id, "QUICKTURN"))
        m.yaw = 180, m.duration = 0.4f, m.stride = 15;
    if (Has(id, "STOP"))
        m.duration = 0.3f, m.forward = 20.0f, m.stride = 10;
    if (Has(id, "ROLL"))
    {
        // The move player ends the roll's state half-way through its animation (the records'
        // event fraction): the whole turn, and the way it carries him, are done a key before, so
        // that he is back on his feet when the state ends, at any frame rate.
        m.roll = true, m.duration = 0.9f, m.forward = 100.0f, m.moveEnd = 0.4375f;
    }
    if (Has(id, "DEATH") || Has(id, "HEAD_SHOT") || Has(id, "NEUTRAL_ANM"))
    {
        // The move player ends a death's state half-way through its animation (the records'
        // event fraction) and the figure keeps the pose it has then, or the stage ends on it: he
        // is down flat two keys before, so that he is seen lying at any frame rate.
        m.die = true, m.duration = 1.2f, m.moveEnd = 0.375f;
    }
    if (Has(id, "HIT"))
        m.hit = true, m.duration = 0.5f;
    if (Has(id, "RELOAD"))
        m.reload = true, m.duration = 1.5f;
    if (Has(id, "SHOOT"))
        m.shoot = true, m.duration = 0.25f;
    if (Has(id, "_STR_") || Has(id, "NEUTRAL_KNIF"))
        m.strike = true, m.duration = 0.6f;
    if (Has(id, "CHG"))
        m.change = true, m.duration = 0.6f;
    if (Has(id, "SLOW_A") || Has(id, "FAST_A"))
        m.raise = true, m.duration = Has(id, "SLOW") ? 0.5f : 0.2f;
    if (Has(id, "HELP") || Has(id, "SURPRISE") || Has(id, "ACTION"))
        m.raise = true, m.aim = false, m.duration = 0.8f;
    if (Has(id, "WALL"))
        m.lean = true;
    if (m.ladder)
    {
        // The move player ends a ladder's state half-way through its animation (the records'
        // event fraction): each moves him its whole way by then, at any frame rate.
        m.forward = 0, m.stride = 30, m.arms = 0, m.moveEnd = 0.4f;
        if (Has(id, "LADDER_UP") || Has(id, "START_UP"))
            m.climb = 100.0f;
        if (Has(id, "LADDER_DOWN") || Has(id, "START_DOWN"))
            m.climb = -100.0f;
        if (Has(id, "STAND"))
            m.climb = 0, m.stride = 0;
        // At the top the hero steps off on to what he has climbed to: the climb finds it 150 to
        // 170 above him and a stride ahead. He rises a little over it before he steps, so that
        // he never passes through its edge, and settles on it.
        if (Has(id, "END_UP"))
            m.climb = 180.0f, m.forward = 100.0f, m.stepOff = true;
        // At a ladder's top the hero stands 38.3 before its top and faces it: he steps over the
        // edge to the ladder's front (38.3 before its face, the top's far side 10 further), turns
        // round to face the ladder and starts down it, to 160 under the top, where the climb's
        // end finds the top (150 to 170 over his feet) when he climbs back.
        if (Has(id, "START_DOWN"))
            m.forward = 86.6f, m.yaw = 180.0f, m.climb = -160.0f, m.stepOn = true;
        // At the foot the climb finds the ground within 35 below him, while it takes him down up
        // to 17 a frame: he steps down less than the least it leaves, so never into the ground,
        // and is put on it as he steps off.
        if (Has(id, "END_DOWN"))
            m.climb = -15.0f, m.stepOff = true;
    }
    return m;
}

/// A step off or on a ladder in two parts, each 0 to 1 over its share of the move: the first
/// done before the key the second starts after, so that no key mixes them (a turn with the
/// stride would bend it).
float FirstPart(const Motion& m, float s)
{
    return std::min(1.0f, s / (0.375f * m.moveEnd));
}
float SecondPart(const Motion& m, float s)
{
    return std::clamp((s - 0.5f * m.moveEnd) / (0.5f * m.moveEnd), 0.0f, 1.0f);
}

/// Aiming: how far the pelvis moves to his left, how far the torso leans that way (degrees) and
/// how far the right leg slants out to keep the feet under him (degrees).
constexpr float kAimShift = 45.0f, kAimLean = 10.0f, kAimLegSlant = 30.0f;
/// Rolling: how far the torso bends forward over the turn (degrees), and how high his head's bone
/// stays over the ground as he goes over it.
constexpr float kRollTuck = 60.0f, kRollHeadClear = 15.0f;
/// Crouched: how far his torso bows forward (degrees): his head's bone about 126 over his feet.
constexpr float kCrouchBow = 32.0f;

Pose PoseAt(const Motion& m, float s)
{
    Pose p;
    const float cycle = std::sin(2.0f * kPi * s);
    p.root[0] = m.side * s;
    // Off a ladder's top: up over the first half of the move, then a stride forward; on to a
    // ladder from its top: a stride over the edge, then down. Then still: the move player takes
    // its next state before the animation's end.
    p.root[1] = m.climb * (m.stepOff ? FirstPart(m, s) : m.stepOn ? SecondPart(m, s) : std::min(1.0f, s / m.moveEnd));
    p.root[2] = m.forward * (m.stepOff ? SecondPart(m, s) : m.stepOn ? FirstPart(m, s) : std::min(1.0f, s / m.moveEnd));
    // Legs swing in opposition; the lower leg bends on the way back.
    p.turn[kLUpleg][0] = m.stride * cycle;
    p.turn[kRUpleg][0] = -m.stride * cycle;
    p.turn[kLLowleg][0] = m.stride * std::max(0.0f, -cycle);
    p.turn[kRLowleg][0] = m.stride * std::max(0.0f, cycle);
    // The pelvis sinks as the legs spread so that the leading (straight) leg's foot stays on the
    // ground, and the feet stay flat.
    p.pelvis[1] = -kLegLength * (1.0f - std::cos(std::fabs(m.stride * cycle) * kPi / 180.0f));
    p.turn[kLFoot][0] = -(p.turn[kLUpleg][0] + p.turn[kLLowleg][0]);
    p.turn[kRFoot][0] = -(p.turn[kRUpleg][0] + p.turn[kRLowleg][0]);
    // Turns about x are negative forward (the figure faces +z, a bone hangs along -y).
    p.turn[kLUparm][0] = m.arms * -cycle * (m.stride > 0 ? 1.0f : 0.0f);
    p.turn[kRUparm][0] = m.arms * cycle * (m.stride > 0 ? 1.0f : 0.0f);
    p.turn[kTorso][1] = 0;
    // Breathing when still; the dead not.
    if (m.stride == 0 && m.forward == 0 && !m.die)
        p.turn[kTorso][0] = 2.0f * cycle;
    if (m.aim)
    {
        // Both arms forward at the gun.
        p.turn[kRUparm][0] = -85, p.turn[kLUparm][0] = -80, p.turn[kLUparm][1] = -30;
        p.turn[kLLowarm][0] = -10;
    }
    if (m.shoot)
        p.turn[kTorso][0] = 6.0f * std::sin(kPi * s), p.turn[kRLowarm][0] = -15.0f * std::sin(kPi * s);
    if (m.crouch)
    {
        p.pelvis[1] = -38;
        p.turn[kLUpleg][0] -= 80, p.turn[kRUpleg][0] -= 80;
        p.turn[kLLowleg][0] += 100, p.turn[kRLowleg][0] += 100;
        p.turn[kLFoot][0] = -20, p.turn[kRFoot][0] = -20;
        // Bowed forward so far that his head's top (12 over its bone) passes under a crawl space 140
        // high; his head and arms kept as they were, upright and level (the gun where he aims it).
        p.turn[kTorso][0] += kCrouchBow;
        p.turn[kHead][0] -= kCrouchBow;
        p.turn[kLUparm][0] -= kCrouchBow, p.turn[kRUparm][0] -= kCrouchBow;
    }
    if (m.aim)
    {
        // Shouldered, the body stands beside the line of sight rather than on it: the pelvis
        // shifted to his left (+x) and the torso leaning that way with the head kept upright, so
        // the camera behind him looks past his right shoulder at what he aims at. Raising the
        // gun takes the stance as the arms come up.
        const float w = m.raise ? s : 1.0f;
        p.pelvis[0] += kAimShift * w;
        p.turn[kTorso][2] -= kAimLean * w, p.turn[kHead][2] += kAimLean * w;
        if (!m.crouch && m.stride == 0)
        {
            // Standing, a wide stance keeps the feet under him: the right leg slants out, straight,
            // to bring its foot back near his middle; the left knee bends as much (thigh forward,
            // shin back) so that both ankles sink alike and the pelvis follows them down.
            const float leg = kAimLegSlant * w;
            p.turn[kRUpleg][2] -= leg, p.turn[kRFoot][2] += leg;
            p.turn[kLUpleg][0] -= leg, p.turn[kLLowleg][0] += 2.0f * leg;
            p.turn[kLFoot][0] = -(p.turn[kLUpleg][0] + p.turn[kLLowleg][0]);
            p.pelvis[1] -= kLegLength * (1.0f - std::cos(leg * kPi / 180.0f));
        }
    }
    if (m.reload)
    {
        // The left hand goes to the gun, down, and back.
        p.turn[kLUparm][0] = -60.0f * std::sin(kPi * s);
        p.turn[kLUparm][1] = -40.0f * std::sin(kPi * s);
        p.turn[kRUparm][0] = -40;
        p.turn[kRLowarm][0] = -50;
    }
    if (m.strike)
        p.turn[kRUparm][0] = -120.0f * std::sin(kPi * s), p.turn[kTorso][1] = 30.0f * std::sin(kPi * s);
    if (m.change)
        p.turn[kRUparm][0] = 40.0f * std::sin(kPi * s), p.turn[kRUparm][2] = -30.0f * std::sin(kPi * s);
    if (m.raise)
        p.turn[kRUparm][0] = -85.0f * s, p.turn[kLUparm][0] = -80.0f * s;
    if (m.hit)
        p.turn[kTorso][0] = 20.0f * std::sin(kPi * s), p.turn[kHead][0] = 15.0f * std::sin(kPi * s);
    if (m.lean)
        p.turn[kTorso][2] = 15, p.turn[kRUparm][0] = -60;
    if (m.aim || m.raise || m.reload)
    {
        // The gun lies along the hand's +z: the wrist takes back the arm's raise so that the
        // barrel stays level (ahead of the figure) instead of following the arm to the sky.
        p.turn[kRHand][0] = -(p.turn[kRUparm][0] + p.turn[kRLowarm][0]) - (m.crouch ? kCrouchBow : 0.0f);
    }
    if (m.ladder)
    {
        p.turn[kLUparm][0] = -150.0f + 20.0f * cycle, p.turn[kRUparm][0] = -150.0f - 20.0f * cycle;
        p.turn[kLUpleg][0] = -30.0f - std::fabs(m.stride * cycle), p.turn[kRUpleg][0] = -30.0f - std::fabs(m.stride * cycle);
    }
    if (m.roll)
    {
        // Tucked, turning a whole turn about x around a lowered pelvis; the pelvis comes down only
        // so far that his head, over on its way round, keeps above the ground.
        const float r = std::min(1.0f, s / m.moveEnd);
        const float turn = 360.0f * r, tuck = kRollTuck * std::sin(kPi * r);
        const float torso = kBones[kTorso].offset[1], head = kBones[kHead].offset[1];
        const float headOverPelvis =
            torso * std::cos(turn * kPi / 180.0f) + head * std::cos((turn + tuck) * kPi / 180.0f);
        p.pelvis[1] =
            std::max(-50.0f * std::sin(kPi * r), kRollHeadClear - kBones[kPelvis].offset[1] - headOverPelvis);
        p.turn[kPelvis][0] = turn;
        p.turn[kTorso][0] = tuck;
        p.turn[kLUpleg][0] = p.turn[kRUpleg][0] = -90.0f * std::sin(kPi * r);
        p.turn[kLLowleg][0] = p.turn[kRLowleg][0] = 120.0f * std::sin(kPi * r);
    }
    if (m.die)
    {
        // Falls on his back: the body turns back flat about the pelvis (a turn about x against
        // the forward sense), and the pelvis comes down just so far that the lowest point keeps
        // to the ground: the heels while he topples, the back of the head once he lies (the
        // hair stands 11 behind the pelvis's line, the heels 5).
        const float e = std::min(1.0f, s / m.moveEnd);
        const float back = 90.0f * e * kPi / 180.0f;
        const float pelvis = kBones[kPelvis].offset[1];
        p.pelvis[1] = std::max(pelvis * std::cos(back) + 5.0f * std::sin(back), 11.0f * std::sin(back)) - pelvis;
        p.turn[kPelvis][0] = -90.0f * e;
        p.turn[kLUparm][2] = 60.0f * e, p.turn[kRUparm][2] = -60.0f * e;
        // The gun lies along the hand's +z: the wrist lays it down along the outstretched arm, flat
        // on the ground beside him, instead of pointing at the sky as his back comes down.
        p.turn[kRHand][0] = 90.0f * e;
    }
    return p;
}

Quat Rotation(const float turn[3])
{
    return Mul(Axis(0, 0, 1, turn[2]), Mul(Axis(0, 1, 0, turn[1]), Axis(1, 0, 0, turn[0])));
}

} // namespace

const std::vector<std::string>& HeroBoneNames()
{
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> n;
        for (const Bone& b : kBones)
            n.push_back(b.name);
        return n;
    }();
    return names;
}

const std::vector<std::string>& HeroAnimationIds()
{
    static const std::vector<std::string> ids = []
    {
        std::set<std::string> unique;
        int32_t count = 0;
        const AnimSetRow* rows = AnimSetRows(&count);
        for (int32_t i = 0; i < count; ++i)
            if (rows[i].kind == kAnimSetKnif || rows[i].kind == kAnimSetM1 || rows[i].kind == kAnimSetP38 ||
                rows[i].kind == kAnimSetMauser)
                unique.insert(rows[i].resourceId);
        return std::vector<std::string>(unique.begin(), unique.end());
    }();
    return ids;
}

std::string HeroSkeletonBytes()
{
    const std::vector<SkeletonProfileRow> profiles = {
        {"HIGH_PART", {"Upper_Torso", "Head", "Left_Uparm", "Left_Lowarm", "Right_Uparm", "Right_Lowarm", "Right_Hand"}},
        {"LOW_PART", {"DummyRootBone", "Pelvis", "Left_Upleg", "Left_Lowleg", "Left_Foot", "Right_Upleg",
                      "Right_Lowleg", "Right_Foot"}},
        {"HEAD", {"Head"}},
        {"RIGHT_ARM", {"Right_Uparm", "Right_Lowarm", "Right_Hand"}},
        {"LEFT_ARM", {"Left_Uparm", "Left_Lowarm"}},
    };
    return ToString(SkeletonWriter::Bytes(HeroBoneNames(), &profiles));
}

std::string HeroModelBytes(const std::string& id)
{
    if (id != kHeroModelId && id != kSoldierModelId)
        return std::string();
    ClumpDescription c;
    c.frames.resize(size_t(kBoneCount) + 1);
    std::vector<HierarchyNodeRow> table;
    for (int32_t b = 0; b < kBoneCount; ++b)
    {
        ClumpDescription::Frame& f = c.frames[size_t(b) + 1];
        f.parent = kBones[b].parent + 1;
        f.rows[9] = kBones[b].offset[0], f.rows[10] = kBones[b].offset[1], f.rows[11] = kBones[b].offset[2];
        table.push_back({b + 1, uint32_t((IsLeaf(b) ? kHierarchyPop : 0) | (HasLaterSibling(b) ? kHierarchyPush : 0))});
    }
    for (int32_t b = 0; b < kBoneCount; ++b)
        c.frames[size_t(b) + 1].extension = b == 0 ? HierarchyWriter::FrameExtension(1, table, 0)
                                                   : HierarchyWriter::FrameExtension(b + 1);

    GeometryDescription d;
    // Lit, not prelit: the level's light field lights the figure where it stands.
    d.format = kGeometryPositions | kGeometryNormals | kGeometryTextured;
    d.texCoords.resize(1);
    SkinDescription skin;
    skin.boneCount = kBoneCount;
    std::vector<float> positions, normals;
    for (const Box& box : kBody)
    {
        // Six faces, wound outwards, four corners each so each face has its own normal: faces
        // 0-1 across z, 2-3 across y, 4-5 across x.
        const uint16_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (int face = 0; face < 6; ++face)
        {
            const uint16_t base = uint16_t(positions.size() / 3);
            float normal[3] = {0, 0, 0};
            normal[face < 2 ? 2 : face < 4 ? 1 : 0] = face % 2 ? 1.0f : -1.0f;
            for (const uint16_t corner : faces[face])
            {
                positions.push_back(corner & 1 ? box.high[0] : box.low[0]);
                positions.push_back(corner & 2 ? box.high[1] : box.low[1]);
                positions.push_back(corner & 4 ? box.high[2] : box.low[2]);
                normals.insert(normals.end(), normal, normal + 3);
                // Every corner of a box samples the middle of its colour's patch.
                const int32_t column = box.patch % kPatchColumns, row = box.patch / kPatchColumns;
                d.texCoords[0].push_back((float(column * kPatchWidth) + kPatchWidth * 0.5f) / float(kHeroTextureSide));
                d.texCoords[0].push_back((float(row * kPatchHeight) + kPatchHeight * 0.5f) / float(kHeroTextureSide));
                skin.boneIndices.push_back({uint8_t(box.bone), 0, 0, 0});
                skin.weights.push_back({1, 0, 0, 0});
            }
            d.triangles.push_back({base, uint16_t(base + 1), uint16_t(base + 2), 0});
            d.triangles.push_back({base, uint16_t(base + 2), uint16_t(base + 3), 0});
        }
    }
    d.numVertices = int32_t(positions.size() / 3);
    d.targets.push_back({{0, 91, 0, 110}, positions, normals});
    GeometryDescription::Material material;
    material.texture = id == kHeroModelId ? kHeroTextureName : kSoldierTextureName;
    d.materials = {material};
    d.listEntries = {0};
    for (int32_t b = 0; b < kBoneCount; ++b)
    {
        const std::array<float, 3> p = RestPosition(b);
        skin.inverseMatrices.push_back({1, 0, 0, 0, 1, 0, 0, 0, 1, -p[0], -p[1], -p[2]});
    }
    d.extension = SkinWriter::Current(skin);
    c.geometries = {d};
    ClumpDescription::Atomic atomic;
    atomic.frame = 1;
    c.atomics.push_back(atomic);
    return ToString(ClumpWriter::Write(c));
}

std::string HeroAnimationBytes(const std::string& id)
{
    const Motion m = MotionOf(id);
    // Sixteen keys a cycle: the swings, the pelvis riding on them and the roll's whole turn.
    constexpr int kKeys = 17;
    std::vector<AnimationKeyRow> rows;
    for (int k = 0; k < kKeys; ++k)
    {
        const float s = float(k) / float(kKeys - 1);
        const Pose p = PoseAt(m, s);
        const Quat yaw = Axis(0, 1, 0, m.yaw * (m.stepOn ? SecondPart(m, s) : s));
        for (int32_t b = 0; b < kBoneCount; ++b)
        {
            AnimationKeyRow row{};
            row.node = b;
            row.time = m.duration * s;
            const Quat q = b == kRoot ? yaw : Rotation(p.turn[b]);
            for (int i = 0; i < 4; ++i)
                row.rotation[i] = q[size_t(i)];
            for (int i = 0; i < 3; ++i)
                row.translation[i] = kBones[b].offset[i] + (b == kRoot ? p.root[i] : b == kPelvis ? p.pelvis[i] : 0.0f);
            rows.push_back(row);
        }
    }
    return ToString(AnimationWriter::StdAnimation(rows, m.duration));
}

std::string HeroAnimationEvents(const std::string& id)
{
    const Motion m = MotionOf(id);
    // Frames count 60 a second and include both ends, as the event command counts them.
    const int frames = int(m.duration * 60.0f + 1.0f);
    auto line = [frames](const char* event, float s)
    { return std::string("RdAddEvent ") + event + " " + std::to_string(int(std::lround(s * float(frames)))) + "\r\n"; };
    std::string text;
    // The legs swing as sin(2 pi s): the right foot is furthest forward, and lands, at a
    // quarter of the cycle, the left at three quarters.
    if (m.stride > 0 && (m.forward != 0 || m.side != 0) && !m.ladder && !m.roll)
        text += line("EVENTID_RIGHT_FOOT_ON_GROUND", 0.25f) + line("EVENTID_LEFT_FOOT_ON_GROUND", 0.75f);
    // On a ladder a foot goes down every 50 of the way he goes, half-way through each 50, the feet
    // in turn, within the part of the animation the move player plays (it ends the state
    // half-way through): on the rungs as he climbs, and on the edge as he strides on to the
    // ladder at its top or off it. Getting on at the top strides first and climbs after,
    // getting off climbs first and strides after.
    if (m.ladder && (m.climb != 0 || m.forward != 0))
    {
        struct Part
        {
            float from, to, length; ///< its share of the animation (0 .. 1) and its way
        };
        const float firstEnd = 0.375f * m.moveEnd, secondStart = 0.5f * m.moveEnd;
        std::vector<Part> parts;
        if (m.stepOn)
            parts = {{0.0f, firstEnd, std::fabs(m.forward)}, {secondStart, m.moveEnd, std::fabs(m.climb)}};
        else if (m.stepOff)
            parts = {{0.0f, firstEnd, std::fabs(m.climb)}, {secondStart, m.moveEnd, std::fabs(m.forward)}};
        else
            parts = {{0.0f, m.moveEnd, std::fabs(m.climb)}};
        float way = 0.0f;
        for (const Part& part : parts)
            way += part.length;
        const int steps = std::max(1, int(std::lround(way / kLadderStep)));
        for (int k = 0; k < steps; ++k)
        {
            // The way gone at the step's foot, found in its part.
            float at = way * (float(k) + 0.5f) / float(steps);
            for (const Part& part : parts)
            {
                if (at > part.length)
                {
                    at -= part.length;
                    continue;
                }
                text += line(k % 2 == 0 ? "EVENTID_LEFT_FOOT_ON_GROUND" : "EVENTID_RIGHT_FOOT_ON_GROUND",
                             part.from + (part.to - part.from) * at / part.length);
                break;
            }
        }
    }
    if (m.strike)
        text += line("EVENTID_STRIKE", 0.5f);
    return text;
}

std::string HeroTextureBytes(const std::string& name)
{
    const Uniform* uniform = nullptr;
    for (const Uniform& u : kUniforms)
        if (name == u.texture)
            uniform = &u;
    if (!uniform)
        return std::string();
    FontWriterSheet sheet;
    sheet.width = sheet.height = kHeroTextureSide;
    sheet.rgba.assign(size_t(kHeroTextureSide) * kHeroTextureSide * 4, 255);
    for (int32_t y = 0; y < kHeroTextureSide; ++y)
        for (int32_t x = 0; x < kHeroTextureSide; ++x)
        {
            const int32_t patch = (y / kPatchHeight) * kPatchColumns + x / kPatchWidth;
            uint8_t* p = &sheet.rgba[(size_t(y) * kHeroTextureSide + size_t(x)) * 4];
            for (int i = 0; i < 3; ++i)
                p[i] = patch < kPatchCount ? uniform->colours[patch][i] : 255;
        }
    return FontWriter::PngBytes(sheet);
}

// Each weapon script fills its weapon's records: the animation states it plays with the
// animation-set kind of its hold, its data, its shots and its ammunition.
const char kHeroRifleScript[] =
    "# The rifle: held in both hands (animation-set kind 1), eight rounds a clip, on the hero's first\n"
    "# weapon key. A soldier's rifle is the same gun held the soldiers' way (kind 7), on no key.\n"
    "# Its hold mode is the plain one (0): a hold mode of 1 or 2 (a heavy weapon, a carried object)\n"
    "# keeps the hero aiming. Aimed, the display shows the cross-hair's corners and its centre dot\n"
    "# (the last two weapon data).\n"
    "KIND = 1\n"
    "HOLD = 0\n"
    "# The animation states the hero's and the soldiers' move skills play.\n"
    "STATES = tuple(range(0, 53)) + tuple(range(62, 72)) + (84,)\n"
    "# A sector entered from a checkpoint (a retry, a save loaded) gives the hero half the most\n"
    "# he can carry: twice what he starts with, so he enters again as he first did.\n"
    "MAX_AMMO = 80\n"
    "def Setup(weapon, ammo=MAX_AMMO // 2, kind=KIND, key=0):\n"
    "    # The scenario module exists once a level's script host runs.\n"
    "    from scenaric import SetWeaponAnimations, SetWeaponData, SetWeaponShootData, SetAmmoData, SetAmmoNumber\n"
    "    SetWeaponAnimations(weapon, kind, [(s, 0.0, 0.5) for s in STATES])\n"
    "    SetWeaponData(weapon, 'RIFLE', key, HOLD, 1, 1)\n"
    "    # Its shot is heard 10 metres round (noise row 6, MEDIUM_ALARM); its sounds: the shot, the\n"
    "    # pull on an empty magazine, the reload.\n"
    "    SetWeaponShootData(weapon, 6, 1.0, ('SD_W_RIFLE_S3DSB',), ('SD_W_EMPTY_S3DSB',),\n"
    "                       ('SD_W_RELOAD_S3DSB',), 0, (0.5, 3.0), 8, 0, 0, 0, 0, 0,\n"
    "                       1.0, MAX_AMMO, 0)\n"
    "    # A round that strikes an actor sends it the hit event (10) with its damage; one that strikes\n"
    "    # the level sounds as its ground type does (a ground effect, 44). It is launched at the speed\n"
    "    # it flies, so that it meets every actor along its flight.\n"
    "    SetAmmoData(weapon, 1, None, 6000.0, 6000.0, 60, 2.0, 0.0, 1.5, None, 0, None, None, 2, 44, None, 10,\n"
    "                0.0, 0.0, 0.0, 0.0, None, None, (1.0, 1.0, 0.0), 80.0, 0.0, 2.0)\n"
    "    SetAmmoNumber(weapon, ammo)\n";

const char kHeroPistolScript[] =
    "# The pistol: held in one hand (animation-set kind 3), seven rounds a clip, on the second key;\n"
    "# the plain hold mode (0).\n"
    "KIND = 3\n"
    "HOLD = 0\n"
    "# The animation states the hero's and the soldiers' move skills play.\n"
    "STATES = tuple(range(0, 53)) + tuple(range(62, 72)) + (84,)\n"
    "# Twice what the hero starts with, as the rifle's.\n"
    "MAX_AMMO = 56\n"
    "def Setup(weapon, ammo=MAX_AMMO // 2, kind=KIND, key=1):\n"
    "    # The scenario module exists once a level's script host runs.\n"
    "    from scenaric import SetWeaponAnimations, SetWeaponData, SetWeaponShootData, SetAmmoData, SetAmmoNumber\n"
    "    SetWeaponAnimations(weapon, kind, [(s, 0.0, 0.5) for s in STATES])\n"
    "    SetWeaponData(weapon, 'PISTOL', key, HOLD, 1, 1)\n"
    "    # Its shot is heard 10 metres round, less alarming than the rifle's (row 5, MEDIUM_SUSPECT).\n"
    "    SetWeaponShootData(weapon, 5, 1.0, ('SD_W_PISTOL_S3DSB',), ('SD_W_EMPTY_S3DSB',),\n"
    "                       ('SD_W_RELOAD_S3DSB',), 0, (1.0, 4.0), 7, 0, 0, 0, 0, 0,\n"
    "                       1.0, MAX_AMMO, 0)\n"
    "    # A round that strikes an actor sends it the hit event (10) with its damage; one that strikes\n"
    "    # the level sounds as its ground type does (a ground effect, 44). It is launched at the speed\n"
    "    # it flies, so that it meets every actor along its flight.\n"
    "    SetAmmoData(weapon, 1, None, 4000.0, 4000.0, 35, 2.0, 0.0, 1.0, None, 0, None, None, 1, 44, None, 10,\n"
    "                0.0, 0.0, 0.0, 0.0, None, None, (1.0, 1.0, 0.0), 60.0, 0.0, 2.0)\n"
    "    SetAmmoNumber(weapon, ammo)\n";
