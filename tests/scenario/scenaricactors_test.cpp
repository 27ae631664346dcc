// The module "scenaric" on actors: the hero, models, switches, families and hit points,
// collision sets, the object in hand, the weapon functions and the module "skills".
#include "frame.h"
#include "frameobject.h"
#include "gameplayactortypes.h"
#include "hbfile_fixture.h"
#include "hbresource.h"
#include "mdfwriter.h"
#include "mobiledof.h"
#include "movedof.h"
#include "scenaricmodule.h"
#include "scenaricmodule_fixture.h"
#include "script_fixture.h"
#include "tsanimactor.h"
#include "tsnothingtodo.h"
#include "w3danimobject.h"
#include "w3dcollision.h"
#include "w3dframe.h"
#include "walkermodel.h"
#include "watomicowner.h"
#include "weaponshoot.h"
#include "weapontables.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace scenarictest
{
namespace
{
// The plain actor comes first so the test shows that the type, not being the first actor made,
// decides who is the hero. The last checks compare identity: the module must hand back the very
// object bound to john in the script's main dictionary, not an equal one. PyDict_GetItemString
// lends its reference, so nothing is released here.
TEST_F(ScenaricTest, CreatingAHeroMakesItTheScriptWorldsHero)
{
    TsActor* plain = Create("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(mWorld->GetHero(), nullptr);
    TsActor* hero = Create("john", kHeroType);
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(mWorld->GetHero(), hero);
    EXPECT_EQ(Eval("GetHeroPyActor() is john"), "True");
    EXPECT_EQ(hero->GetScriptObject(), PyDict_GetItemString(scripttest::MainDict(), "john"));
    EXPECT_EQ(Eval("IsCurrentHeroJohn()"), "0") << "no game state, no profile";
}

TEST_F(ScenaricTest, ANewModelKeepsTheOldNodesPlaceAndFacing)
{
    TsActor* actor = Create("model");
    ASSERT_EQ(Exec("SetPosition(model, vertex(40, 5, -60))\nSetAtEuler(model, vertex(1, 0, 0))"), "");
    W3dNode* old = actor->GetNode();
    // The extra reference keeps the old node readable after SetModel takes it from the actor.
    // Without it the node could be freed, the parent check below would read dead memory, and a new
    // node at the same address would pass for the old one.
    old->AddRef();
    ASSERT_EQ(Exec("SetModel(model, 'GOOD_MODEL')"), "");
    W3dNode* node = actor->GetNode();
    ASSERT_NE(node, old);
    EXPECT_EQ(old->GetParent(), nullptr) << "the old node left the level";
    old->Release();
    EXPECT_EQ(node->GetParent(), mScene->GetRoot());
    EXPECT_EQ(Eval("xyz(GetPosition(model))"), "(40.0, 5.0, -60.0)");
    EXPECT_EQ(Eval("xyz(GetLookAt(model))"), "(1.0, 0.0, 0.0)");
    // Two different causes give the same error text: here the name is unknown, in the next call
    // the model exists but the actor takes no parameters. The node is compared once, after both,
    // so neither refusal may touch it.
    EXPECT_EQ(Exec("SetModel(model, 'NO_SUCH_MODEL')"), "TypeError: Resource not defined");
    EXPECT_EQ(Exec("SetModelAndParameters(model, 'GOOD_MODEL', 'x')"), "TypeError: Resource not defined");
    EXPECT_EQ(actor->GetNode(), node) << "an actor that cannot take parameters keeps its model";
}

// The marker lives outside the factory because MakeDoorModel hands back only the model. It hangs
// on the inner frame, and since it outlives the test it must be taken off that frame at the end.
FrameObject gDoorMarker;

/// A door model whose child holds its open placement, 120 units up, on an inner frame.
HbRoot* MakeDoorModel()
{
    W3dFrame* model = W3dFrame::Create();
    W3dFrame* leaf = W3dFrame::Create();
    W3dFrame* inner = W3dFrame::Create();
    leaf->AddChild(inner, nullptr);
    model->AddChild(leaf, nullptr);
    const Vector up = {0.0f, 120.0f, 0.0f};
    // Replace sets the frame's matrix to this translation instead of combining it with what is
    // there, so the open placement is exactly 120 units up. That height is the travel the test
    // expects.
    Frame::Translate(inner->GetEngineFrame(), &up, kCombineReplace);
    FrameObject::Init(&gDoorMarker, 0, nullptr);
    FrameObject::SetFrame(&gDoorMarker, inner->GetEngineFrame());
    return model;
}

TEST_F(ScenaricTest, AMobileDofTakesItsModelWithParameters)
{
    MobileDofInstall();
    TsActor* actor = Create("door", kActorTypeMobileDof);
    auto* dof = HbCastTo<MobileDof>(actor);
    ASSERT_NE(dof, nullptr);
    const hbtest::TempDir dir;
    const std::string path = dir / "door.mdf";
    MdfRecord record;
    // The opening time gives the expected speed together with the model's height: 120 units in 2
    // seconds is 60 units per second. Changing either number changes mOpenSpeed below.
    record.openTimes[1] = 2.0f;
    const std::vector<uint8_t> bytes = MdfWriter::Bytes(record);
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the command reads it. Binary mode keeps bytes that look like line ends
    // from being translated.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    HbResourceManager* resources = HbResourceManager::Instance();
    // No path is added for '_DOOR_SDOOR': the end of the name is the type registered here, and the
    // model comes from MakeDoorModel. The parameter file is found the other way, through the path
    // added for its name.
    resources->RegisterType("SDOOR", MakeDoorModel);
    resources->AddPath("SCENARIC_DOOR_MDF", path.c_str());

    EXPECT_EQ(Exec("SetModelAndParameters(door, '_DOOR_SDOOR', 'SCENARIC_DOOR_MDF')"), "");
    EXPECT_FLOAT_EQ(dof->mTravel, 120.0f);
    EXPECT_FLOAT_EQ(dof->mOpenSpeed, 60.0f);
    ASSERT_NE(dof->GetNode(), nullptr);
    EXPECT_EQ(dof->GetNode()->GetParent(), mScene->GetRoot());
    EXPECT_EQ(Exec("SetModelAndParameters(door, '_DOOR_SDOOR', 'NO_SUCH_MDF')"), "TypeError: Resource not defined");

    // Both the marker and the resource manager outlive this test. The marker must not keep
    // pointing into this model's frames, and the added path names a file in a temporary directory
    // that goes away with dir.
    FrameObject::SetFrame(&gDoorMarker, nullptr);
    resources->RemovePath("SCENARIC_DOOR_MDF");
}

TEST_F(ScenaricTest, SwitchesFamiliesAndHitPoints)
{
    TsActor* actor = Create("guard");
    W3dNode* node = actor->GetNode();
    ASSERT_EQ(Exec("SetActorVisible(guard, 0)\nSetActorCollideable(guard, 0)\n"
                   "SetFamily(guard, 6)\nSetEnemyFamily(guard, 1)\nSetMaxHitPoints(guard, 50, 7)\n"
                   "SetHitPoints(guard, 80)\nSetActorToActorCollDistance(guard, 35.5)"),
              "");
    EXPECT_EQ(node->GetFlags() & W3dNode::kVisible, 0u);
    // The distance of 35.5 was set after the actor was made not collideable, and it does not
    // switch the movement set back on.
    EXPECT_EQ(node->GetMoveCollisionSet().IsEnabled(), 0);
    EXPECT_EQ(node->GetShootCollisionSet().IsEnabled(), 0);
    EXPECT_EQ(actor->mFamily, 6u);
    EXPECT_EQ(actor->mEnemyFamily, 1u);
    // The answer is the family bits in common, not a plain yes or no: 6 & 4 is 4, and 6 & 1 is 0.
    // Scripts can test it for truth, but not compare it with 1.
    EXPECT_EQ(Eval("(IsInFamily(guard, 4), IsInFamily(guard, 1))"), "(4, 0)");
    // The maximum is set before the hit points in the script above, so the 80 asked for meets a
    // limit of 50.
    EXPECT_EQ(Eval("(GetHitPoints(guard), GetMaxHitPoints(guard))"), "(50, 50)") << "capped at the maximum";
    EXPECT_EQ(actor->mHitPointParameter, 7);
    // The distance is kept as a whole number and the fraction is dropped: 35.5 becomes 35.
    EXPECT_EQ(actor->mActorCollisionDistance, 35);
    ASSERT_EQ(Exec("SetActorVisible(guard, 1)\nSetActorCollideable(guard, 1)\n"
                   "SetActorToActorCollDistance(guard, 0.0)"),
              "");
    EXPECT_NE(node->GetFlags() & W3dNode::kVisible, 0u);
    // Making the actor collideable turns on both sets, and the zero distance that follows takes
    // back only the movement one. Shots still hit an actor that others can walk through.
    EXPECT_EQ(node->GetShootCollisionSet().IsEnabled(), 1);
    EXPECT_EQ(node->GetMoveCollisionSet().IsEnabled(), 0) << "no distance: the movement tree is off";
    EXPECT_EQ(Eval("IsActorMustBeUpdated(guard)"), "1");
    // Accepted, and nothing follows.
    EXPECT_EQ(Exec("SetOverWrittingBBoxRadius(guard, 3.0)\nStopOverWrittingBBox(guard)\n"
                   "ActorPlayAnim(guard, 'ANY_ANM')\nIsHeadShoot(guard, 1)\n"
                   "SetActorFrames(guard, 'a', 2, None)"),
              "");
    EXPECT_EQ(Exec("StopOverWrittingBBox()"),
              "TypeError: StopOverWrittingBBoxRadius() takes exactly 1 argument (0 given)")
        << "the parser names the registered format";
}

// An item is a tuple of kind, size, bone, offset, mask and child count. The list holds the tree
// level by level, so an item's children do not follow it directly: they come after all the items
// of its own level, and the counts alone say which parent takes which item.
TEST_F(ScenaricTest, CollisionSetsAreBuiltBreadthFirst)
{
    TsActor* actor = Create("body");
    ASSERT_EQ(Exec("SetPosition(body, vertex(0, 10, 0))"), "");
    W3dNode* node = actor->GetNode();

    ASSERT_EQ(Exec("LoadMoveCollisionSet(body, [(0, -1.0, None, None, 1, 0)])"), "");
    W3dCollisionNode* root = node->GetMoveCollisionSet().GetRoot();
    ASSERT_NE(root, nullptr);
    // A negative radius means no sphere of its own: the volume points at the node's sphere. The
    // pointers are compared, not the values, because a copy would not follow the node's sphere and
    // would have to be freed with the tree.
    EXPECT_EQ(root->sphere, node->GetBoundingSphere()) << "the node's own bounding sphere";
    // The script gave mask 1, and the 4 is added for the borrowed sphere. The volume b below has
    // its own sphere and keeps the mask 2 it was given.
    EXPECT_EQ(root->mask, 1 | 4);
    EXPECT_EQ(root->children.GetCount(), 0);

    // root (2 children), A (1 child), B (0), C (0) under A; then an item no count takes.
    ASSERT_EQ(Exec("LoadMoveCollisionSet(body, [(0, 1.0, None, None, 0, 2), (0, 2.0, None, (0, 5, 0), 0, 1),"
                   " (0, 3.0, None, None, 2, 0), (0, 4.0, None, None, 0, 0), (0, 9.0, None, None, 0, 0)])"),
              "");
    // Loading replaces the whole tree, so the earlier root pointer is dead and has to be fetched
    // again.
    root = node->GetMoveCollisionSet().GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->sphere->radius, 1.0f);
    ASSERT_EQ(root->children.GetCount(), 2);
    auto* a = static_cast<W3dCollisionNode*>(root->children[0]);
    auto* b = static_cast<W3dCollisionNode*>(root->children[1]);
    EXPECT_EQ(a->sphere->radius, 2.0f);
    EXPECT_EQ(b->sphere->radius, 3.0f);
    EXPECT_EQ(b->mask, 2);
    ASSERT_EQ(a->children.GetCount(), 1);
    EXPECT_EQ(static_cast<W3dCollisionNode*>(a->children[0])->sphere->radius, 4.0f);
    EXPECT_EQ(static_cast<W3dCollisionNode*>(a->children[0])->parent, a);
    EXPECT_EQ(b->children.GetCount(), 0);
    // World spheres follow from the frames' matrices, and the changed frames are only brought up
    // to date here. Read before this, the sphere could still show an old place.
    Frame::SyncDirtyList();
    // The actor stands at height 10 and the item's offset adds 5, which gives 15.
    EXPECT_FLOAT_EQ(a->GetWorldSphere()->centre.y, 15.0f) << "the offset moves the sphere from its bone";

    // A children value of -1 means that no tree was built at all, while 0 would be a root without
    // children. An empty error means the script is told nothing, even when the list is turned
    // down.
    struct Case
    {
        const char* list;
        const char* error;
        int32_t children;
    };
    // In turn: a tuple one field short, a whole number where the radius must be a float, a kind
    // that is no number, an unknown bone, an offset of two components and an empty list. Only the
    // wrong kind raises an error. The first case also shows that a list yielding nothing still
    // removes the tree that was there.
    const Case cases[] = {
        {"[(0, 1.0, None, None, 1)]", "", -1},
        {"[(0, 1, None, None, 1, 0)]", "", -1},
        {"[('0', 1.0, None, None, 1, 0)]", "TypeError: GetHIFromPyObject : specified variable TYPE is not an integer",
         -1},
        {"[(0, 1.0, 'no_bone', None, 1, 0)]", "", -1},
        {"[(0, 1.0, None, (1, 2), 1, 0)]", "", -1},
        {"[]", "", -1},
        // A child that yields nothing still takes its place among the root's children.
        {"[(0, 1.0, None, None, 0, 2), (0, 2.0, None), (0, 3.0, None, None, 0, 0)]", "", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(Exec(std::string("LoadMoveCollisionSet(body, ") + c.list + ")"), c.error) << c.list;
        W3dCollisionNode* built = node->GetMoveCollisionSet().GetRoot();
        EXPECT_EQ(built ? built->children.GetCount() : -1, c.children) << c.list;
    }

    ASSERT_EQ(Exec("LoadShootCollisionSet(body, [(1, (2.0, 4.0, 6.0), None, None, 8, 0)])"), "");
    W3dCollisionNode* box = node->GetShootCollisionSet().GetRoot();
    ASSERT_NE(box, nullptr);
    // Kind 1 takes three extents instead of a radius, and its volume carries an atomic. The
    // atomic's owner is the node, so the node can be found from the geometry.
    ASSERT_NE(box->atomic, nullptr);
    EXPECT_EQ(AtomicOwner::GetOwner(box->atomic), node);
    // Only the script's own bit is compared, so bits that the build adds to a box do not matter
    // here.
    EXPECT_EQ(box->mask & 8, 8);
    // The movement tree is the one left by the last case above, whose root has radius 1.
    EXPECT_EQ(node->GetMoveCollisionSet().GetRoot()->sphere->radius, 1.0f) << "the other tree is untouched";
}

// The second tuple contains a call, so Python builds it at run time and no constant of the
// compiled script keeps it alive. Clearing the list would therefore free the tuple while its
// offset is being converted, unless the reader holds references of its own.
TEST_F(ScenaricTest, ACollisionListIsReadWholeFromACopyBeforeTheTreeIsBuilt)
{
    TsActor* actor = Create("body");
    ASSERT_EQ(Exec("SetPosition(body, vertex(0, 10, 0))"), "");
    W3dNode* node = actor->GetNode();
    // An offset whose conversion empties the list being read (the item under parse was the
    // list's alone, and an item follows it).
    ASSERT_EQ(Exec("class Clearing(int):\n"
                   "    def __float__(self):\n"
                   "        items.clear()\n"
                   "        return 5.0\n"
                   "items = []\n"
                   "items += [(0, 1.0, None, None, 0, 2), (0, 2.0, None, (0, Clearing(5), 0), 0, 0),"
                   " (0, 3.0, None, None, 0, 0)]\n"
                   "LoadMoveCollisionSet(body, items)"),
              "");
    W3dCollisionNode* root = node->GetMoveCollisionSet().GetRoot();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->children.GetCount(), 2) << "the list as it was when the call came";
    auto* moved = static_cast<W3dCollisionNode*>(root->children[0]);
    EXPECT_EQ(moved->sphere->radius, 2.0f);
    EXPECT_EQ(static_cast<W3dCollisionNode*>(root->children[1])->sphere->radius, 3.0f);
    Frame::SyncDirtyList();
    // The conversion that emptied the list also returned 5, and that value still counts: 10 for
    // the actor plus 5 is 15.
    EXPECT_FLOAT_EQ(moved->GetWorldSphere()->centre.y, 15.0f);
}

TEST_F(ScenaricTest, ShootSoundListsAreReadBeforeTheWeaponTakesThem)
{
    // Sound tuples of a class of their own: iterating one runs script code, here deleting the weapon.
    WeaponsInstall();
    ASSERT_EQ(Exec("gun = Thing()\nCreateActor(gun, " + std::to_string(kActorTypeWeaponShoot) +
                   ")\n"
                   "class Sounds(tuple):\n"
                   "    def __iter__(self):\n"
                   "        if self and self[0] == 'delete':\n"
                   "            DeleteActor(gun)\n"
                   "        return iter(('SD_A', 'SD_B'))\n"
                   "rest = (1, (2.0, 6.0), 30, 4, 1, 7, 8, 9, 1.5, 120, 1)\n"),
              "");
    auto* gun = HbCastTo<WeaponShoot>(Bound("gun"));
    ASSERT_NE(gun, nullptr);
    // This tuple is empty, yet its iterator gives two names. A reader that went by the tuple's
    // stored length would find none, so the count of 2 below shows that the iteration was used.
    ASSERT_EQ(Exec("SetWeaponShootData(gun, 10, 0.5, Sounds(), (), (), *rest)"), "");
    EXPECT_EQ(gun->GetSoundCount(TsWeapon::kShotSounds), 2) << "the names the tuple's own iteration gives";
    // Reading the second list deletes the gun, so the weapon has to be checked after the lists are
    // read, or the data would be written into a deleted actor. The pointer gun is not used after
    // this call for the same reason.
    EXPECT_EQ(Exec("SetWeaponShootData(gun, 10, 0.5, (), Sounds(('delete',)), (), *rest)"),
              "TypeError: SetWeaponShootData : Weapon isn't a TsWeaponShoot");
}

TEST_F(ScenaricTest, AWeaponKeepsItsRoundsWhenTheWeaponScriptChangesItsMagazineSize)
{
    WeaponsInstall();
    // The script function changes nothing but the magazine size from call to call, so a change in
    // the rounds can only come from the size.
    ASSERT_EQ(Exec("gun = Thing()\nCreateActor(gun, " + std::to_string(kActorTypeWeaponShoot) +
                   ")\n"
                   "def magazine(size):\n"
                   "    SetWeaponShootData(gun, 10, 0.5, (), (), (), 1, (2.0, 6.0), size, 4, 1, 7, 8, 9, 1.5, 0, 1)\n"),
              "");
    auto* gun = HbCastTo<WeaponShoot>(Bound("gun"));
    ASSERT_NE(gun, nullptr);
    // The rounds are split so that newSize * stock + magazine equals the total: 95 rounds in
    // magazines of 7 are 13 spare ones and 4 rounds loaded. When the division leaves nothing over,
    // a full magazine is loaded instead of an empty one: 60 in thirties is 30 loaded and 1 spare.
    // The first two rows do the same near the top of a 32-bit integer.
    const struct
    {
        int32_t size, total, newSize, magazine, stock;
    } cases[] = {
        {1, 2000000000, 30, 20, 66666666}, // spare magazines counted in the old size would pass 2^31 rounds
        {1, INT32_MAX, 30, 7, 71582788},   {30, 95, 7, 4, 13}, {30, 95, 1, 1, 94}, {30, 60, 30, 30, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.total) + " " + std::to_string(c.newSize));
        ASSERT_EQ(Exec("magazine(" + std::to_string(c.size) + ")\nSetAmmoNumber(gun, " + std::to_string(c.total) +
                       ")\nmagazine(" + std::to_string(c.newSize) + ")"),
                  "");
        EXPECT_EQ(gun->GetTotal(), c.total);
        EXPECT_EQ(gun->mMagazine, c.magazine);
        EXPECT_EQ(gun->mStock, c.stock);
    }
    // An unlimited stock stays so.
    ASSERT_EQ(Exec("SetAmmoNumber(gun, -1)\nmagazine(12)"), "");
    // A total of -1 stands for an unlimited stock and is no number of rounds. Splitting it by the
    // new size of 12 would turn it into an ordinary count.
    EXPECT_EQ(gun->GetTotal(), -1);
}

TEST_F(ScenaricTest, ALevelScriptFillsAndHandsAWeaponThroughTheModule)
{
    WeaponsInstall();
    TsActor* hero = Create("hero", kHeroType);
    ASSERT_EQ(Exec("gun = Thing()\nCreateActor(gun, " + std::to_string(kActorTypeWeaponShoot) +
                   ")\n"
                   "SetWeaponData(gun, 'gun', None, 2, 1, 0)\nSetAmmoNumber(gun, 30)"),
              "");
    auto* gun = HbCastTo<WeaponShoot>(Bound("gun"));
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->mWeaponData[0], 2);
    // The flag is set by hand so that the 0 expected after the hand-over can only come from the
    // hand-over itself.
    gun->mHit.wideHit = 1;
    // The family is set before the gun is handed over, since taking the gun is the step that
    // clears the flag. Set afterwards, the family would come too late for it.
    ASSERT_EQ(Exec("SetFamily(hero, 4)\nSetObjectInHand(hero, gun)"), "");
    EXPECT_EQ(static_cast<TsAnimActor*>(hero)->GetWeapon(), gun);
    EXPECT_EQ(gun->mHit.wideHit, 0) << "an enemy's firearm hits only what it aims at";
    ASSERT_EQ(Exec("SetObjectInHand(hero, None)"), "");
    EXPECT_EQ(static_cast<TsAnimActor*>(hero)->GetWeapon(), nullptr);
    // Even an empty hand-over is refused for the gun: the kind of the holder matters, not only the
    // object, and None is no harmless request for every actor.
    EXPECT_EQ(Exec("SetObjectInHand(gun, None)"), "TypeError: SetObjectInHand : trouble when attach object")
        << "a weapon holds nothing";
}

TEST_F(ScenaricTest, SkillsAreAddedOnceAndUnknownOnesAnswerSucceeded)
{
    TsActor* actor = Create("skilled", kSkilledActorType);
    TsMotorSkills* table = actor->GetMotorSkills();
    ASSERT_NE(table, nullptr);
    const std::string id = std::to_string(TsNothingToDoMSState::kScriptId);
    ASSERT_EQ(Exec("NewAddSkill(skilled, " + id + ", None)"), "");
    EXPECT_NE(table->FindSkill(TsNothingToDoMSState::kName), nullptr);
    // The second request raises instead of being ignored, so a script that sets up the same actor
    // twice will stop here.
    EXPECT_EQ(Exec("NewAddSkill(skilled, " + id + ", None)"),
              "TypeError: ERROR :Trying to register 2 times the same skill");
    // A skill that cannot serve the actor (a door's) is refused aloud, and freed.
    EXPECT_EQ(Exec("NewAddSkill(skilled, " + std::to_string(MoveDofMSState::kScriptId) + ", None)"),
              "TypeError: NewAddSkill : MS_MOVE_DOF does not serve this actor");
    // The refused skill must leave no entry behind, or later searches of the table would find a
    // skill that cannot run on this actor.
    EXPECT_EQ(table->FindSkill(MoveDofMSState::kName), nullptr);
    ASSERT_EQ(Exec("r = LoopSkill(skilled, " + id + ")"), "");
    EXPECT_EQ(Eval("GetChangingSkillId(skilled)"), id);

    // An id no skill class has: 0, succeeded, no error; the countdown then clears 0x100.
    table->mFlags |= TsMotorSkills::kConstructed;
    // The error is set to a value other than 0 so that the 0 checked below proves that the unknown
    // skill wrote it.
    table->mError = 5;
    // The countdown belongs to the module and not to the actor, so earlier calls may have used
    // some of it. It is read here instead of assumed, and it must be above 0 or the loop would run
    // no call and prove nothing.
    const int32_t countdown = ScenaricGetUnknownSkillCountdown();
    ASSERT_GT(countdown, 0);
    for (int32_t i = 0; i < countdown; ++i)
        ASSERT_EQ(Eval("LoopSkill(skilled, 31337)"), "0");
    EXPECT_EQ(ScenaricGetUnknownSkillCountdown(), 0);
    // The call that brings the countdown to 0 still leaves the flag alone. It takes one more call,
    // the one after these checks, to find it spent and clear the flag.
    EXPECT_NE(table->mFlags & TsMotorSkills::kConstructed, 0u);
    // The mask looks at two bits at once: 2 must be set, which is success, and 0x80 must be clear.
    EXPECT_EQ(Eval("GetSkillStatus(skilled) & 0x82"), "2");
    EXPECT_EQ(Eval("GetSkillError(skilled)"), "0");
    ASSERT_EQ(Eval("LoopSkill(skilled, 31337)"), "0");
    EXPECT_EQ(table->mFlags & TsMotorSkills::kConstructed, 0u) << "the report found the countdown spent";

    // An actor without a skill table gets two different answers: adding a skill quietly does
    // nothing, while looping one raises an error.
    Create("plain");
    EXPECT_EQ(Eval("NewAddSkill(plain, " + id + ", None)"), "None") << "no skill table: nothing done";
    EXPECT_EQ(Exec("LoopSkill(plain, 1)"), "TypeError: LoopSkill : the actor has no skill table");
}

TEST_F(ScenaricTest, TheSkillStatusIsTheTablesFlagsAndOneObjectPerFlagWordAcrossCalls)
{
    TsActor* actor = Create("skilled", kSkilledActorType);
    TsMotorSkills* table = actor->GetMotorSkills();
    ASSERT_NE(table, nullptr);
    // Words below, at and past the end of the kept range, and one with the top bit set.
    for (const uint32_t flags : {0x0u, 0x2u, 0x102u, 0x1FFu, 0x200u, 0x80000102u})
    {
        table->mFlags = flags;
        // The word must come out unsigned: 0x80000102 is 2147483906, while a signed conversion
        // would give a negative number.
        EXPECT_EQ(Eval("GetSkillStatus(skilled)"), std::to_string(flags));
        // In Python & binds tighter than ==, so the script text means (status & 2) == 2. The same
        // text in C++ would compare first.
        EXPECT_EQ(Eval("GetSkillStatus(skilled) & 2 == 2"), flags & 2 ? "True" : "False") << flags;
    }
    // A patrol asks on every tick: a word past the interpreter's small integers is handed out
    // again, not made again, and a kept object is never another word's.
    table->mFlags = 0x102;
    ASSERT_EQ(Exec("first = GetSkillStatus(skilled)"), "");
    // CPython shares one object only for small integers up to 256, and 0x102 is 258. The two
    // answers can be the same object only because the module keeps it.
    EXPECT_EQ(Eval("GetSkillStatus(skilled) is first"), "True");
    table->mFlags = 0x103;
    // The word is now 259, while first still reads 258: the kept object was left alone and another
    // one was handed out.
    EXPECT_EQ(Eval("(GetSkillStatus(skilled), first)"), "(259, 258)");
}

TEST_F(ScenaricTest, AnActorCannotHoldItselfNorTheActorThatHoldsIt)
{
    auto* holder = static_cast<TsAnimActor*>(Create("holder", kHeroType));
    auto* held = static_cast<TsAnimActor*>(Create("held", kHeroType));
    // Both figures get a skeleton with a right hand, so either could hold the other. The refusals
    // below then come from the cycle and not from a missing bone.
    for (TsAnimActor* actor : {holder, held})
    {
        W3dAnimObject* model =
            WalkerModel::CreateWithBones(nullptr, {"DummyRootBone", "Pelvis", "Upper_Torso", "Right_Hand"});
        ASSERT_NE(model, nullptr);
        actor->SetModel(model);
    }
    ASSERT_EQ(Exec("SetPosition(holder, vertex(0, 0, 0))"), "");
    const std::string refused = "TypeError: SetObjectInHand : trouble when attach object";

    ASSERT_EQ(Exec("SetObjectInHand(holder, holder)"), refused);
    EXPECT_EQ(holder->GetWeapon(), nullptr);
    EXPECT_EQ(holder->GetNode()->GetParent(), mScene->GetRoot());

    ASSERT_EQ(Exec("SetObjectInHand(holder, held)"), "");
    // The held actor's node moves from the level to a place under the holder's node. Accepting the
    // reverse as well would make each node the parent of the other, and a walk of the tree would
    // never end.
    ASSERT_EQ(held->GetNode()->GetParent(), holder->GetNode());
    ASSERT_EQ(Exec("SetObjectInHand(held, holder)"), refused) << "the holder would hang under its own hand";
    EXPECT_EQ(held->GetWeapon(), nullptr);
    EXPECT_EQ(holder->GetNode()->GetParent(), mScene->GetRoot());
    EXPECT_EQ(holder->GetWeapon(), held) << "a refused object leaves the hand as it was";

    // The frame's walks of the tree come to an end.
    Frame(1.0f / 60.0f);
    ::Frame::SyncDirtyList();
    EXPECT_EQ(Exec("SetObjectInHand(holder, None)"), "");
    // Letting go takes the object out of the hand but does not put it back under the level's root,
    // so its node has no parent.
    EXPECT_EQ(held->GetNode()->GetParent(), nullptr);
}

TEST_F(ScenaricTest, NoHoldClosesACycleAndAnActorDeletedLetsGoOfWhatItHeld)
{
    // Figures without a model (nothing in their nodes shows what holds what), a watcher whose
    // registration names a figure, and a firearm that holds nothing.
    const std::string refused = "TypeError: SetObjectInHand : trouble when attach object";
    // The script in made sets up the holds and closing tries the step that would complete a
    // circle. In the third shape b is in two hands at once, so a check that followed a single
    // holder could miss the other. The last shape is allowed although the registration and the
    // hand then refer to each other, so deleting the actors has to undo it.
    const struct
    {
        const char* shape;
        const char* made;
        const char* closing;
        const char* error;
    } shapes[] = {
        {"two figures", "SetObjectInHand(a, b)", "SetObjectInHand(b, a)", refused.c_str()},
        {"a chain of three", "SetObjectInHand(a, b)\nSetObjectInHand(b, c)", "SetObjectInHand(c, a)", refused.c_str()},
        {"a figure held by two", "SetObjectInHand(a, b)\nSetObjectInHand(c, b)", "SetObjectInHand(b, c)",
         refused.c_str()},
        {"a registration's target in hand", "AddEventActor(w, 3, 0, note, 0.0, a)", "SetObjectInHand(a, w)", ""},
    };
    for (const auto& [shape, made, closing, error] : shapes)
    {
        // The count is taken afresh for each shape, so actors from elsewhere do not matter and a
        // leak is reported under the shape that caused it.
        const int32_t before = TsActor::GetLiveCount();
        for (const char* name : {"a", "b", "c", "w"})
            ASSERT_NE(Create(name, kSoldierType), nullptr) << shape;
        ASSERT_EQ(Exec(made), "") << shape;
        EXPECT_EQ(Exec(closing), error) << shape;
        // The watcher first: out of the world, nothing else reaches its registration.
        ASSERT_EQ(Exec("for x in (w, c, b, a):\n    DeleteActor(x)\ndel a, b, c, w"), "") << shape;
        EXPECT_EQ(TsActor::GetLiveCount(), before) << shape << ": every actor of the shape freed";
    }
}

TEST_F(ScenaricTest, AnObjectHandedAgainOrDeletedWhileHeldIsNeverFreedInUse)
{
    auto* holder = static_cast<TsAnimActor*>(Create("holder", kHeroType));
    W3dAnimObject* model =
        WalkerModel::CreateWithBones(nullptr, {"DummyRootBone", "Pelvis", "Upper_Torso", "Right_Hand"});
    ASSERT_NE(model, nullptr);
    holder->SetModel(model);
    TsActor* held = Create("held");
    ASSERT_EQ(Exec("SetObjectInHand(holder, held)"), "");
    ASSERT_EQ(holder->GetWeapon(), held);
    // Hidden in the hand (as on a ladder): handed again, the object stays as it is.
    W3dNode* node = held->GetNode();
    // The visible bit is cleared by hand as a marker. Handing over the same object must be
    // recognised and skipped, because taking it anew could show it again.
    node->SetFlags(node->GetFlags() & ~W3dNode::kVisible);
    ASSERT_EQ(Exec("SetObjectInHand(holder, held)"), "");
    EXPECT_EQ(holder->GetWeapon(), held);
    EXPECT_EQ(node->GetFlags() & W3dNode::kVisible, 0u);

    // Deleted while held: the hand keeps the last reference, and the script's object no longer
    // reaches the actor, so it cannot be handed (let go and taken) again.
    ASSERT_EQ(Exec("DeleteActor(held)"), "");
    EXPECT_EQ(holder->GetWeapon(), held);
    EXPECT_EQ(Exec("SetObjectInHand(holder, held)"),
              "TypeError: SetObjectInHand : the object is not bound to a live actor");
    EXPECT_EQ(holder->GetWeapon(), held);
    // Emptying the hand gives up the last reference to the deleted actor. Neither held nor node
    // may be read after this line.
    EXPECT_EQ(Exec("SetObjectInHand(holder, None)"), "");
    EXPECT_EQ(holder->GetWeapon(), nullptr);
}

/// A shared kind that counts its live objects: what a reader made for itself must go.
class CountedShared : public HbRoot
{
public:
    CountedShared() { ++sLive; }
    ~CountedShared() override { --sLive; }
    int IsShared() const override { return 1; }
    static inline int32_t sLive = 0;
};

TEST_F(ScenaricTest, CollisionItemsGiveBackWhatTheyAreNotKeeping)
{
    TsActor* actor = Create("body");
    ASSERT_EQ(Exec("SetPosition(body, vertex(0, 10, 0))"), "");
    W3dNode* node = actor->GetNode();

    // A model item naming an object of a shared kind that is no scene node.
    HbResourceManager::Instance()->RegisterType("COLLCOUNTTST", []() -> HbRoot* { return new CountedShared(); });
    // The counter is static and survives from one run of the test to the next, so it starts again
    // from 0 here.
    CountedShared::sLive = 0;
    ASSERT_EQ(Exec("LoadMoveCollisionSet(body, [(3, '_COLLCOUNTTST', None, None, 1, 0)])"), "");
    // Kind 3 names a resource to use as the volume. The object is made before it proves to be no
    // scene node, so it has to be released on that path, and the item gives no root.
    EXPECT_EQ(node->GetMoveCollisionSet().GetRoot(), nullptr);
    EXPECT_EQ(CountedShared::sLive, 0) << "the object made for the item went with it";

#if defined(__SANITIZE_ADDRESS__)
    // A sphere of its own whose script mask has bit 4 is freed with its volume at the rebuild;
    // one over the node's bounding sphere leaves that sphere alone.
    for (const char* list : {"[(0, 2.0, None, None, 4, 0)]", "[(0, 2.0, None, None, 0xFF, 0)]"})
    {
        SCOPED_TRACE(list);
        ASSERT_EQ(Exec(std::string("LoadMoveCollisionSet(body, ") + list + ")"), "");
        W3dCollisionNode* root = node->GetMoveCollisionSet().GetRoot();
        ASSERT_NE(root, nullptr);
        // Only the address is kept. After the reload it is handed to the sanitizer's query and
        // never read through, since the sphere should be gone by then.
        const Sphere* own = root->sphere;
        ASSERT_EQ(Exec("LoadMoveCollisionSet(body, [(0, -1.0, None, None, 1, 0)])"), "");
        EXPECT_TRUE(__asan_address_is_poisoned(own)) << "the old sphere was freed";
        // This load replaces the volume that borrowed the node's sphere. Both masks in the list
        // contain bit 4, the bit also seen on borrowed spheres, so whether a sphere is freed must
        // not depend on what the script put in the mask.
        ASSERT_EQ(Exec("LoadMoveCollisionSet(body, [(0, 1.0, None, None, 1, 0)])"), "");
        EXPECT_FALSE(__asan_address_is_poisoned(node->GetBoundingSphere())) << "a borrowed sphere stays";
    }
#endif
}

// Building or freeing the chain by recursion would take one stack frame for each level, and 250000
// of them can overflow the stack. The tree has to be handled with loops or a list of its own.
TEST_F(ScenaricTest, ACollisionListChainedAQuarterMillionDeepIsBuiltAndFreed)
{
    TsActor* actor = Create("body");
    ASSERT_EQ(Exec("SetPosition(body, vertex(0, 10, 0))"), "");
    W3dNode* node = actor->GetNode();
    // Every item has one child: a chain as deep as the list is long.
    ASSERT_EQ(Exec("LoadShootCollisionSet(body, [(0, 1.0, None, None, 1, 1)] * 250000)"), "");
    // The tree is part of the node and only its volumes are replaced, so this reference stays good
    // through the reload below, while a pointer to the root would not.
    W3dCollisionTree& tree = node->GetShootCollisionSet();
    int32_t depth = 0;
    for (W3dCollisionNode* v = tree.GetRoot(); v;
         v = v->children.GetCount() > 0 ? static_cast<W3dCollisionNode*>(v->children[0]) : nullptr)
    {
        ASSERT_EQ(v->tree, &tree);
        ++depth;
    }
    // The last item asks for a child too, but the list has ended, so the chain is exactly as long
    // as the list.
    EXPECT_EQ(depth, 250000);
    // Switching the tree, moving it out of the world and back, and running a frame must each cope
    // with the full depth. The calls come in pairs, so the tree is enabled and in the world again
    // when the frame runs.
    tree.SetEnabled(0);
    tree.SetEnabled(1);
    tree.RemoveFromWorld(mScene);
    tree.AddToWorld(mScene);
    Frame(1.0f / 60.0f);
    // Loading a single item throws away the whole chain, so this line is where a quarter of a
    // million volumes are freed.
    ASSERT_EQ(Exec("LoadShootCollisionSet(body, [(0, 1.0, None, None, 1, 0)])"), "");
    ASSERT_NE(tree.GetRoot(), nullptr);
    EXPECT_EQ(tree.GetRoot()->children.GetCount(), 0);
}
} // namespace
} // namespace scenarictest
