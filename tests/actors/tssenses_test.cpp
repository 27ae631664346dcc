// The senses over the script world's wall level: sight by table, angle, classes and line;
// facing from element frames or the node; the line of fire through shoot-through surfaces
// to walls and actors; the camera view with its margin; the contextual action; the hooks and
// the skills functions.
#include "tssenses.h"

#include "camera.h"
#include "collisiontreewriter.h"
#include "frame.h"
#include "hbinput_fixture.h"
#include "hbinputmanager.h"
#include "script_fixture.h"
#include "scripteventid.h"
#include "scriptworld_fixture.h"
#include "tsactorlayer.h"
#include "w3dcamera.h"
#include "w3dcollision.h"
#include "w3dframe.h"
#include "w3dlevel.h"
#include "watomicowner.h"
#include "world.h"
#include "worldwriter.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{
using scriptworldtest::FakeActor;
using scriptworldtest::ScriptWorldTest;

/// Walls across z at the given depths, x in [-1000, 1000], y in [-200, 400], facing -z, each
/// with its material colour.
World* MakeCrossWalls(const std::vector<std::pair<float, std::array<uint8_t, 4>>>& walls)
{
    WorldDescription d;
    WorldDescription::Leaf leaf;
    std::vector<std::array<uint16_t, 3>> triangles;
    for (size_t i = 0; i < walls.size(); ++i)
    {
        // Each wall gets its own material, and the list entry with the same index points at it.
        // The second colour byte is what the line of fire later reports: a wall of {0, 0x41, 0,
        // 255} gives flags 0x41.
        GeometryDescription::Material material;
        material.colour = walls[i].second;
        d.materials.push_back(material);
        d.listEntries.push_back(int32_t(i));
        // Taken before the four corners are added, so it is the index of the wall's first corner:
        // 0 for the first wall, 4 for the second. Being 16 bits wide, it leaves room for 16384
        // walls.
        const auto base = uint16_t(leaf.positions.size() / 3);
        const float z = walls[i].first;
        leaf.positions.insert(leaf.positions.end(),
                              {-1000, -200, z, 1000, -200, z, -1000, 400, z, 1000, 400, z});
        // The winding makes both halves face -z: for 0, 2, 1 the edges (0, 600, 0) and (2000, 0,
        // 0) have a cross product along -z. Swapping two corners would turn that half away from an
        // observer at z = 0.
        for (std::array<uint16_t, 3> t : {std::array<uint16_t, 3>{0, 2, 1}, std::array<uint16_t, 3>{1, 2, 3}})
        {
            // The collision tree takes bare corner indices, while the leaf's triangle carries the
            // material index as a fourth value. Both lists must grow together and in the same
            // order, since they describe the same surfaces.
            triangles.push_back({uint16_t(base + t[0]), uint16_t(base + t[1]), uint16_t(base + t[2])});
            leaf.triangles.push_back(
                {uint16_t(base + t[0]), uint16_t(base + t[1]), uint16_t(base + t[2]), uint16_t(i)});
        }
    }
    leaf.extension = CollisionTreeWriter::WriteExtension(
        CollisionTreeWriter::WritePluginData(CollisionTreeWriter::Build(leaf.positions, triangles, 4)));
    d.leaves.push_back(leaf);
    // The upper corner comes first, then the lower one. The box is fixed, so walls must stay
    // between z = -1000 and 1000 to lie inside it.
    d.box = {1000, 400, 1000, -1000, -200, -1000};
    // The caller owns the world and destroys it once the level no longer uses it.
    return renderertest::ReadWorldChunk(WorldWriter::Write(d));
}

// A point on the ground at the distance from the observer's place (500, 0, 0), with the angle
// measured from +z towards +x. For -25 degrees and 999 it gives about (77.8, 0, 905.4), still on
// the observer's side of the wall at x = 0.
Vector AtAngle(float degrees, float distance)
{
    const float r = degrees * 3.14159265f / 180.0f;
    return {500.0f + distance * std::sin(r), 0.0f, distance * std::cos(r)};
}

// Puts one observer into the scripted world for each test, with a helper for targets whose classes
// are known to be visible ones.
class Senses : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // observer would be listed in a half-built world.
        if (HasFatalFailure())
            return;
        // The fixture's wall stands in the plane x = 0; the observer looks along +z beside it.
        mObserver = Listed("observer", {500, 0, 0});
    }
    /// A lit, standing target.
    FakeActor* Target(Vector at, Placement placement = kInScene)
    {
        FakeActor* target = Listed("target", at, HeroEnemyFamily, placement);
        // Both classes are set here so that a refused sighting comes from what the test changes,
        // not from the classes a listed actor starts with.
        target->mVisibilityClass = 0;
        target->mPostureClass = 0;
        return target;
    }
    // Listed anew by SetUp for each test; the tests change its node and fields but never delete
    // it.
    FakeActor* mObserver = nullptr;
};

TEST_F(Senses, SightFollowsTheTableByAngleAndClasses)
{
    struct Case
    {
        // Each distance pair stands one unit either side of a limit: 2000 straight ahead and 1000
        // at 25 degrees. Classes 4, 6 and -1 hide the target even at 100, while class 5 is still
        // seen at 1999.
        float angle;
        float distance;
        int32_t visibility;
        int32_t seen;
    } cases[] = {
        {0, 1999, 0, 1},  {0, 2001, 0, 0},   {25, 999, 0, 1}, {25, 1001, 0, 0}, {-25, 999, 0, 1},
        {0, 100, 4, 0},   {0, 1999, 5, 1},   {0, 100, 6, 0},  {0, 100, -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.angle << " deg, " << c.distance << ", class " << c.visibility);
        FakeActor* target = Target(AtAngle(c.angle, c.distance));
        target->mVisibilityClass = c.visibility;
        EXPECT_EQ(TsActorSeesActor(mObserver, target), c.seen);
        // The next case lists a new actor under the same name, so this one has to leave the world
        // first.
        mWorld->RemoveActor(target);
    }
    FakeActor* near = Target({500, 0, 100});
    near->mPostureClass = 7;
    EXPECT_EQ(TsActorSeesActor(mObserver, near), 0) << "a posture class outside the table";
    // Put back first, so that the multiplier is the only reason left for the next 0.
    near->mPostureClass = 0;
    mObserver->mSightMultiplier = 0.0f;
    EXPECT_EQ(TsActorSeesActor(mObserver, near), 0) << "multiplier 0 sees nothing";
}

TEST_F(Senses, UnlimitedRangeStillNeedsAFreeLineAndAPlacedTarget)
{
    // A distance of -1 lifts the range limit. The loop sets it for four bands, after which a
    // target at 40000 is seen although the table's limit straight ahead was 2000.
    const float unlimited[5] = {-1, -1, -1, -1, -1};
    for (int32_t band = 0; band < 4; ++band)
        mObserver->SetVisibilityDistances(band, 0, unlimited);
    FakeActor* far = Target({500, 0, 40000});
    EXPECT_EQ(TsActorSeesActor(mObserver, far), 1);
    // The line from (500, 0, 0) to here meets the plane x = 0 at z = 250, where the fixture's wall
    // stands.
    FakeActor* walled = Target({-500, 0, 500});
    EXPECT_EQ(TsActorSightLineBlocked(mObserver, walled), 1);
    EXPECT_EQ(TsActorSeesActor(mObserver, walled), 0) << "the wall stands between";
    FakeActor* unplaced = Target({500, 0, 100}, kOutside);
    EXPECT_EQ(TsActorSeesActor(mObserver, unplaced), 0) << "a node in no scene has no distance";

    // The target's sight point is its first element frame: one across the wall hides it.
    FakeActor* beside = Target({500, 0, 500});
    EXPECT_EQ(TsActorSeesActor(mObserver, beside), 1);
    ::Frame* element = ::Frame::Create();
    // The offset is local to the target's node: 500 - 1000 puts the frame at (-500, 0, 500), while
    // the node itself stays in plain view.
    const Vector across = {-1000, 0, 0};
    ::Frame::Translate(element, &across, 0);
    ::Frame::AddChild(beside->mNode->GetEngineFrame(), element);
    beside->mNode->GetShootCollisionSet().AddElementFrame(element);
    EXPECT_EQ(TsActorSeesActor(mObserver, beside), 0);
    // With the set empty the sight point falls back to the node, although the element is still its
    // child: the set decides, not the frame hierarchy.
    beside->mNode->GetShootCollisionSet().Clear();
    EXPECT_EQ(TsActorSeesActor(mObserver, beside), 1);

    // The line starts at the observer's eye frame when his node names one (else at the node):
    // an eye across the wall sees nothing on this side of it.
    ::Frame::RemoveChild(element);
    ::Frame::AddChild(mObserver->mNode->GetEngineFrame(), element);
    // The element keeps its offset of -1000 under the new parent, so the eye is at (-500, 0, 0)
    // and the line to the target again crosses x = 0 at z = 250.
    mObserver->mNode->GetShootCollisionSet().SetEyeFrame(element);
    EXPECT_EQ(TsActorSightLineBlocked(mObserver, beside), 1);
    EXPECT_EQ(TsActorSeesActor(mObserver, beside), 0);
    // The set must let go of the frame before it is destroyed below, or it would keep a pointer to
    // freed memory.
    mObserver->mNode->GetShootCollisionSet().Clear();
    EXPECT_EQ(TsActorSeesActor(mObserver, beside), 1) << "cleared with the set: the node again";
    ::Frame::RemoveChild(element);
    ::Frame::Destroy(element);
}

TEST_F(Senses, FacingComesFromTheFirstElementFrameElseTheNode)
{
    // Both targets are 1500 away, inside the limit of 2000 straight ahead, so only the facing
    // decides which one is seen.
    FakeActor* ahead = Target({500, 0, 1500});
    FakeActor* behind = Target({500, 0, -1500});
    ::Frame* node = mObserver->mNode->GetEngineFrame();
    const Vector up = {0, 1, 0};
    ::Frame::Rotate(node, &up, 180.0f, 1);
    EXPECT_EQ(TsActorSeesActor(mObserver, behind), 1) << "no element frames: the node's facing";
    EXPECT_EQ(TsActorSeesActor(mObserver, ahead), 0);

    ::Frame* element = ::Frame::Create();
    ::Frame::Rotate(element, &up, 180.0f, 0);
    ::Frame::AddChild(node, element);
    // The element's half turn adds to the node's, 180 + 180 = 360 degrees, so it faces +z again.
    // It has no offset, so only the direction changes and not the place.
    mObserver->mNode->GetShootCollisionSet().AddElementFrame(element);
    EXPECT_EQ(TsActorSeesActor(mObserver, ahead), 1) << "the element frame turns the view back";
    EXPECT_EQ(TsActorSeesActor(mObserver, behind), 0);
    mObserver->mNode->GetShootCollisionSet().Clear();
    ::Frame::RemoveChild(element);
    ::Frame::Destroy(element);
}

TEST_F(Senses, HiddenTargetsAreNeitherSeenNorShootable)
{
    FakeActor* target = Target({500, 0, 300});
    // Starting values that a free line never gives, so the 0 and 1.0 below prove that the call
    // writes both outputs even for a hidden target.
    int32_t flags = -1;
    float fraction = -1.0f;
    // Shows that the target is in view to begin with; otherwise the 0 after hiding would prove
    // nothing.
    ASSERT_EQ(TsActorSeesActor(mObserver, target), 1);
    target->mNode->Hide();
    EXPECT_EQ(TsActorSeesActor(mObserver, target), 0);
    EXPECT_EQ(TsCanShootActor(mObserver, target, &flags, &fraction), 0);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(fraction, 1.0f);
    // Across the wall the line is blocked, but a hidden target is not tested at all.
    FakeActor* walled = Target({-500, 0, 0});
    walled->mNode->Hide();
    EXPECT_EQ(TsCanShootActor(mObserver, walled, &flags, &fraction), 0);
}

TEST_F(Senses, TheLineOfFirePassesShootThroughSurfacesAndNamesWhatBlocksIt)
{
    World* walls = MakeCrossWalls({{300, {0, 0x20, 0, 255}}, {600, {0, 0x41, 0, 255}}});
    ASSERT_NE(walls, nullptr);
    // The level now points at a world owned by this test, so the fixture's world must be put back
    // before this one is destroyed.
    mLevel->SetMainWorld(walls);
    FakeActor* beforeWall = Target({500, 0, 500});
    FakeActor* pastWall = Target({500, 0, 900});
    int32_t flags = -1;
    float fraction = -1.0f;
    // The result is 0 for a free line and 1 for a blocked one; the flags and the fraction then
    // tell what blocks it and where.
    EXPECT_EQ(TsCanShootActor(mObserver, beforeWall, &flags, &fraction), 0) << "the 0x20 surface lets it through";
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(fraction, 1.0f);
    EXPECT_EQ(TsCanShootActor(mObserver, pastWall, &flags, &fraction), 1);
    EXPECT_EQ(flags, 0x41) << "the surface's collision flags";
    // The fraction runs from the shooter to the target. The wall at 300 is passed over, so the hit
    // is the one at 600 of 900, about 0.667.
    EXPECT_NEAR(fraction, 600.0f / 900.0f, 1e-3f);

    // An actor's collision box in the way: its family bits.
    FakeActor* blocker = Listed("blocker", {500, 0, 250}, 0x300, kOutside);
    // Upper corner first, then the lower: x 480 to 520, y 50 to 150, z 230 to 270. It encloses the
    // line of fire, which runs at x = 500 and height 100 because both nodes are raised by 100.
    const float box[6] = {520, 150, 270, 480, 50, 230};
    Atomic* atomic = CreateBoxGeometry(box);
    ASSERT_NE(atomic, nullptr);
    // Ties the box to the blocker's node, through which a hit on the geometry can be traced to an
    // actor and its family.
    AtomicOwner::Get(atomic)->owner = blocker->mNode;
    blocker->mNode->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
    mScene->GetRoot()->AttachChild(blocker->mNode);
    ::Frame::SyncDirtyList();
    EXPECT_EQ(TsCanShootActor(mObserver, beforeWall, &flags, &fraction), 1);
    EXPECT_EQ(flags, 0x300);
    // The near face of the box is at z = 230, so the line stops at 230 / 500 = 0.46, ahead of the
    // wall at 300.
    EXPECT_NEAR(fraction, 230.0f / 500.0f, 1e-3f);
    // This line starts at z = 250, inside the box, and would be blocked at once if the shooter's
    // body counted. It then passes the 0x20 wall at 300 and reaches the target at 500.
    EXPECT_EQ(TsCanShootActor(blocker, beforeWall, &flags, &fraction), 0) << "the shooter's own body is ignored";

    // An aim frame takes the place of the node raised by 100: one beyond the wall.
    mScene->GetRoot()->RemoveChild(blocker->mNode);
    ::Frame* aim = ::Frame::Create();
    // Local to the target's node at z = 500, so the aim point is (500, 100, 700). The line now
    // crosses the wall at 600, giving 600 / 700, about 0.857.
    const Vector beyond = {0, 100, 200};
    ::Frame::Translate(aim, &beyond, 0);
    ::Frame::AddChild(beforeWall->mNode->GetEngineFrame(), aim);
    beforeWall->mNode->GetShootCollisionSet().SetAimFrame(aim);
    EXPECT_EQ(TsCanShootActor(mObserver, beforeWall, &flags, &fraction), 1);
    EXPECT_EQ(flags, 0x41);
    EXPECT_NEAR(fraction, 600.0f / 700.0f, 1e-3f);
    beforeWall->mNode->GetShootCollisionSet().Clear();
    ::Frame::RemoveChild(aim);
    ::Frame::Destroy(aim);
    // The order matters: destroying the walls first would leave the level holding a dead world.
    mLevel->SetMainWorld(mWallWorld);
    World::Destroy(walls);
}

// Sight and fire run between figures' bodies: from the observer's eye to the target's first
// element frame (his chest), and from the shooter (his node raised to the chest, without a muzzle)
// to the target's aim frame, or his node raised alike. Over a crate's side or the edge of a rise,
// either way, the guard sees the hero and can fire at him; a wall higher than a figure hides him.
TEST_F(Senses, AFigureIsSeenAndShotAtOverLowCoverAndRisesAndNotThroughAHighWall)
{
    World* cover = scriptworldtest::MakeCoverWorld();
    ASSERT_NE(cover, nullptr);
    mLevel->SetMainWorld(cover);
    // Collects the frames made by the lambda, which outlive the actors of their case. Four framed
    // and unframed frames a case add up to 20, freed together after the loop.
    std::vector<::Frame*> hung;
    // A frame the height above the figure's feet, as a model's bone stands.
    const auto at = [&hung](FakeActor* figure, float height)
    {
        ::Frame* frame = ::Frame::Create();
        // The height is relative to the node, so a guard on the rise at y = 100 with an eye at 160
        // looks from y = 260.
        const Vector up = {0, height, 0};
        ::Frame::Translate(frame, &up, 0);
        ::Frame::AddChild(figure->mNode->GetEngineFrame(), frame);
        hung.push_back(frame);
        return frame;
    };
    const struct
    {
        const char* name;
        Vector guard, hero;
        bool free;
    } cases[] = {
        {"the hero crouched behind a crate's side", {-400, 0, 0}, {50, 0, 0}, true},
        {"the guard behind the crate's side", {50, 0, 0}, {-400, 0, 0}, true},
        {"the hero at the foot of the rise the guard stands on", {600, 100, -1000}, {-300, 0, -1000}, true},
        {"the hero on the rise, the guard below it", {-300, 0, -1000}, {600, 100, -1000}, true},
        {"a wall higher than a figure between them", {-400, 0, 1000}, {50, 0, 1000}, false},
    };
    for (const auto& c : cases)
        for (const bool framed : {true, false})
        {
            // Each case runs twice. With frames the hero is aimed at 80 above his feet, without
            // them at his node raised by 100, and the expected result is the same.
            SCOPED_TRACE(testing::Message() << c.name << (framed ? "" : ", the hero without frames"));
            FakeActor* guard = Listed("GUARD", c.guard);
            FakeActor* hero = Target(c.hero);
            // Only the sight line uses this eye at 160. The guard has no muzzle, so his fire
            // starts at the node raised by 100.
            guard->mNode->GetShootCollisionSet().SetEyeFrame(at(guard, 160.0f));
            if (framed)
            {
                // Crouched: his chest 80 above his feet.
                hero->mNode->GetShootCollisionSet().AddElementFrame(at(hero, 80.0f));
                // Sight ends at the first element frame and fire at the aim frame, so both are
                // needed even at the same height.
                hero->mNode->GetShootCollisionSet().SetAimFrame(at(hero, 80.0f));
                // Checked only with frames: without an element frame the sight point would be the
                // node at the hero's feet, low enough for the cover to matter.
                EXPECT_EQ(TsActorSightLineBlocked(guard, hero), c.free ? 0 : 1) << "the sight line";
            }
            ::Frame::SyncDirtyList();
            int32_t flags = -1;
            float fraction = -1.0f;
            EXPECT_EQ(TsCanShootActor(guard, hero, &flags, &fraction), c.free ? 0 : 1) << "the line of fire";
            // Both sets drop their frames before the actors leave and before the frames are
            // destroyed after the loop.
            guard->mNode->GetShootCollisionSet().Clear();
            hero->mNode->GetShootCollisionSet().Clear();
            mWorld->RemoveActor(guard);
            mWorld->RemoveActor(hero);
        }
    for (::Frame* frame : hung)
    {
        ::Frame::RemoveChild(frame);
        ::Frame::Destroy(frame);
    }
    // The fixture's world goes back before the cover is destroyed, so the level never points at a
    // freed world.
    mLevel->SetMainWorld(mWallWorld);
    World::Destroy(cover);
}

TEST_F(Senses, TheSkillsFunctionsCheckTheirActors)
{
    TsActorsInstall(mWorld);
    mWorld->StartScripting();
    FakeActor* target = Target({500, 0, 500});
    // Binds the two actors as globals of the script's main module, which is how the expressions
    // below can name them.
    PyDict_SetItemString(scripttest::MainDict(), "observer", mObserver->GetScriptObject());
    PyDict_SetItemString(scripttest::MainDict(), "target", target->GetScriptObject());
    ASSERT_EQ(Exec("import skills"), "");
    EXPECT_EQ(Eval("skills.DoesActorCanShootActor(observer, target)"), "(0, 1.0)");
    EXPECT_EQ(Eval("skills.DoesActorSeesActor(observer, target)"), "1");
    mObserver->mActive = 0;
    EXPECT_EQ(Eval("skills.DoesActorSeesActor(observer, target)"), "0") << "a disabled observer";
    // Enabled again before hiding, so each 0 has a single cause. The observer's state is tested
    // here, where the earlier tests changed the target's.
    mObserver->mActive = 1;
    mObserver->mNode->Hide();
    EXPECT_EQ(Eval("skills.DoesActorSeesActor(observer, target)"), "0") << "a hidden observer";
    // A leading exclamation mark in the result stands for a raised exception. The sight function
    // names the bad parameter's position, the shooting function does not.
    EXPECT_EQ(Eval("skills.DoesActorSeesActor('nobody', target)"),
              "!TypeError: This object is not an actor (parameter 1)");
    EXPECT_EQ(Eval("skills.DoesActorCanShootActor(observer, 'nobody')"), "!TypeError: This object is not an actor");
    EXPECT_EQ(Eval("skills.DoesActorSeesActor(observer)"),
              "!TypeError: DoesActorSeesActor() takes exactly 2 arguments (1 given)");
}

TEST_F(Senses, TheSeeSensorRunsTheSightTestInTheFrame)
{
    TsActorsInstall(mWorld);
    // Installing the actor layer fills these hooks. They are asserted first because the sensor
    // below depends on the sight hook.
    ASSERT_NE(mWorld->Hooks().seesActor, nullptr);
    ASSERT_NE(mWorld->Hooks().contextAction, nullptr);
    mObserver->mSightMultiplier = 3.0f;
    Target({500, 0, 500});
    FakeActor* walled = Listed("walled", {-500, 0, 500});
    // Given the same visible class as the target, so that its class can't be what keeps it out of
    // the log.
    walled->mVisibilityClass = 0;
    Register(mObserver, kEventSee, "rec('see')", 0.0f);
    // The registered sensor is evaluated while the frame runs, so the log can only be read
    // afterwards. It must hold one entry, naming the actor that was seen.
    Frame(0.25f);
    EXPECT_EQ(Eval("log"), "[('see', ('target',))]") << "the walled actor is not seen";
}

TEST_F(Senses, TheCameraViewHasAMarginOfATenthOfARadian)
{
    W3dCamera* camera = W3dCamera::Create();
    ASSERT_NE(camera, nullptr);
    camera->SetViewWindow({0.75f, 0.5f}); // the engine's window: 1.0 x 0.5
    // Half-angles atan 1 + 0.1 = 0.885 across and atan 0.5 + 0.1 = 0.564 up and down.
    struct Case
    {
        // Angles in radians, each pair close to a limit: 0.86 and 0.91 around 0.885, 0.54 and 0.59
        // around 0.564. The last case puts the actor at the camera's own position, which counts as
        // inside.
        float across;
        float up;
        float distance;
        int32_t inside;
    } cases[] = {
        {0, 0, 100, 1},     {0.86f, 0, 100, 1}, {-0.86f, 0, 100, 1}, {0.91f, 0, 100, 0}, {-0.91f, 0, 100, 0},
        {0, 0.54f, 100, 1}, {0, -0.54f, 100, 1}, {0, 0.59f, 100, 0}, {0, 0, -100, 0},    {0, 0, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.across << ", " << c.up << ", " << c.distance);
        // Turns the two angles into a point around the camera at the origin. For up 0.54 and
        // distance 100 it gives y about 51.4 and z about 85.8. No case sets both angles, so each
        // limit is tested alone.
        const Vector at = {c.distance * std::sin(c.across), c.distance * std::sin(c.up) * std::cos(c.across),
                           c.distance * std::cos(c.up) * std::cos(c.across)};
        FakeActor* actor = Listed("seen", at);
        EXPECT_EQ(TsIsActorInCameraFov(camera, actor), c.inside);
        mWorld->RemoveActor(actor);
    }
    // Turned to face -x, the camera sees what lies there.
    const Vector up = {0, 1, 0};
    ::Frame::Rotate(camera->GetEngineFrame(), &up, -90.0f, 0);
    // A quarter turn of -90 degrees about y carries +z to -x. The point at z = 100, which was
    // inside before the turn, is therefore outside now.
    EXPECT_EQ(TsIsActorInCameraFov(camera, Listed("left", {-100, 0, 0})), 1);
    EXPECT_EQ(TsIsActorInCameraFov(camera, Listed("ahead", {0, 0, 100})), 0);
    // The same place as the actor just seen, but its node is in no scene, and that alone makes the
    // answer 0.
    EXPECT_EQ(TsIsActorInCameraFov(camera, Listed("outside", {-100, 0, 0}, HeroEnemyFamily, kOutside)), 0);
    EXPECT_EQ(TsIsActorInCameraFov(nullptr, mObserver), 0);
    // Gives up the reference held since Create; the camera is not used after this.
    camera->Release();
}

/// Keys injected into the input manager, as the hero's input tests do.
class SensesInput : public Senses
{
protected:
    void SetUp() override
    {
        Senses::SetUp();
        if (HasFatalFailure())
            return;
        Win32TestUseScript();
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        // Pins the counter at its present reading, so time moves only when InputFrame advances it
        // and no longer depends on how fast the test runs.
        Win32TestSetPerformanceCounter(now.QuadPart);
        dinput8test::UseSource(dinput8test::Source::Injected);
        Window().active = 1;
        Manager().Reset();
        // Ticks once on the pinned counter, so that the first InputFrame measures a sixtieth of a
        // second and not the time spent in set-up.
        HbRealClock::Instance()->Tick();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp stopped early, so this may find the input never
        // prepared. The manager is reset before the real counter returns, and the world goes last.
        Manager().Reset();
        Win32TestUseRealPerformanceCounter();
        Senses::TearDown();
    }
    static HbInputManager& Manager() { return *HbInputManager::Instance(); }
    void InputFrame()
    {
        // One frame at 60 a second. The counter moves first, then the clock reads it, then the
        // manager updates; in another order the update would work with the previous frame's time.
        Win32TestAdvancePerformanceCounter(hbtest::kCounterFrequency / 60);
        HbRealClock::Instance()->Tick();
        Manager().Update();
    }
};

TEST_F(SensesInput, TheContextualActionNeedsTheKeyAndTheDistance)
{
    FakeActor* near = Target({500, 0, 100});
    FakeActor* far = Target({500, 0, 400});
    // The key goes down before any binding exists and stays down until it is released near the
    // end, so the binding is what changes the first answer.
    Win32TestKeyEvent('E', true);
    InputFrame();
    EXPECT_EQ(TsEventTestContextAction(mObserver, near, 200.0f * 200.0f), 0) << "not bound yet";
    // Binds the key to the action in the Game context through a real binding file, which
    // ExecuteBindingFile then reads by the same name.
    hbtest::WriteBytes("senses_bindings.scr", "CreateControler 0 Keyboard\n"
                                              "SetCommandContext Game\n"
                                              "bind Keyboard CMD_CONTEXTUAL_ACTION VK_E DOWN\n");
    ASSERT_EQ(Manager().ExecuteBindingFile("senses_bindings.scr"), 1);
    InputFrame();
    // The limit is a squared distance: 100 squared is 10000, below 40000, so the near target
    // passes. The far one at 400 gives 160000 and fails with the key still down.
    EXPECT_EQ(TsEventTestContextAction(mObserver, near, 200.0f * 200.0f), 1) << "found again after the binding";
    EXPECT_EQ(TsEventTestContextAction(mObserver, far, 200.0f * 200.0f), 0);
    Win32TestKeyEvent('E', false);
    // The release reaches the action only through an update, so this frame must run before the
    // last check.
    InputFrame();
    EXPECT_EQ(TsEventTestContextAction(mObserver, near, 200.0f * 200.0f), 0);
}

} // namespace
