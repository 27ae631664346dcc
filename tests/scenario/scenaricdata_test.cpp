// The module "scenaric" beyond actors and geometry: inventories and logical inventories,
// ammunition, triggers named by handles, the profile's sector and difficulty, random numbers,
// ambush marks, command scripts, and event boxes tested at a mark.
#include "eboxtestkinds.h"
#include "eventboxwriter.h"
#include "gameplayactortypes.h"
#include "gameprofile.h"
#include "gameservices.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "hbclock.h"
#include "hbcommand.h"
#include "hbfile_fixture.h"
#include "hbhashmap.h"
#include "hbresource.h"
#include "scenaricmodule.h"
#include "scenaricmodule_fixture.h"
#include "scenariodbwriter.h"
#include "script_fixture.h"
#include "tseventboxes.h"
#include "tsinventory.h"
#include "tsmarksystem.h"
#include "tsnoise.h"
#include "tsscenaricmarks.h"
#include "tstrigger.h"
#include "tsweaponshoot.h"
#include "w3dnode.h"
#include "weapontables.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace scenarictest
{
namespace scenaricdata_test
{
namespace
{

namespace
{

// Runs Python source against the scenaric module through Exec and Eval, then compares the returned
// value or error text and reads the engine objects the script should have changed. The fixture
// supplies what the module reaches outside itself: a current game state with a profile, two
// inventories handed out by hooks, and level files written to a temporary directory and registered
// as resources. Tests enter a state before calling functions that depend on it and declare a
// resource before loading it. Teardown undoes the shared registrations, because the state manager,
// the hooks and the resource manager outlive a single test.
class TestStage : public GameState
{
public:
    explicit TestStage(int32_t id = kGameStateStage) : GameState(id) {}
    void Leave() override {}
    void Update() override {}
    void CreateCameras() override { ++mCameras; }
    // Hands out the map only under the stage id. With another id, such as the main menu's, it
    // returns null, and the sector functions then raise their script error.
    StringHashMap* GetSectorLogicalInventory() override { return GetId() == kGameStateStage ? &mInventory : nullptr; }
    StringHashMap mInventory{17, 10};
    int32_t mCameras = 0;
};

// At namespace scope because the hero access hooks are lambdas without captures and can reach
// nothing else. SetUp creates both lists anew for each test.
TsInventory* gInventory = nullptr;
TsInventory* gEquipment = nullptr;
std::vector<std::string> gTaken;

class CountingCommand : public HbCommand
{
public:
    CountingCommand() : HbCommand("scenaric_test_count", "") {}
    // Adds one per execution, so the count shows how many script lines ran. The object outlives a
    // test, so a test using it must zero runs first.
    int Execute(const HbCommandArgs&, int32_t) override
    {
        ++runs;
        return 1;
    }
    int runs = 0;
};
CountingCommand gCounting;

class ScenaricData : public ScenaricTest
{
protected:
    // The base set-up comes first because it prepares mWorld, which the event boxes are installed
    // into. The hooks are set last, once both lists they return exist.
    void SetUp() override
    {
        ScenaricTest::SetUp();
        eboxtest::Reset();
        TsEventBoxesInstall(mWorld);
        mManager = GameStateManager::Instance();
        mProfile = new GameProfile();
        // This reference belongs to the fixture and is paired with the Release in TearDown, so the
        // profile survives states taking it up and letting it go.
        mProfile->AddRef();
        gInventory = new TsInventory();
        gInventory->AddRef();
        gEquipment = new TsInventory();
        gEquipment->AddRef();
        gTaken.clear();
        ScenaricSetHeroAccess({[](TsActor*) { return gInventory; }, [](TsActor*) { return gEquipment; },
                               [](TsActor*, TsActor*, const char* name) { gTaken.push_back(name); }});
    }
    void TearDown() override
    {
        Enter(nullptr);
        // The hooks are cleared before the lists are released, since they would otherwise return
        // pointers to released inventories.
        ScenaricSetHeroAccess({});
        gInventory->Release();
        gEquipment->Release();
        mProfile->Release();
        // The resource manager is shared between tests. An id left in it would still point into
        // this test's temporary directory.
        for (const std::string& id : mDeclared)
            HbResourceManager::Instance()->RemovePath(id.c_str());
        ScenaricTest::TearDown();
    }

    /// Makes the state current with the test's profile (null: no state).
    void Enter(TestStage* state)
    {
        // Only the profile is skipped for null; the manager must still be told, as that is how a
        // test ends up with no state.
        if (state)
            state->SetProfile(mProfile);
        mManager->SetCurrentState(state);
    }

    // Writes the bytes to a file named id plus extension, maps the id to that path, and notes the
    // id so that TearDown can unmap it. Scripts then load the file by its bare id.
    void Declare(const std::string& id, const std::vector<uint8_t>& bytes, const char* extension)
    {
        const std::string path = mDir / (id + extension);
        hbtest::WriteBytes(path, std::string(bytes.begin(), bytes.end()));
        HbResourceManager::Instance()->AddPath(id.c_str(), path.c_str());
        mDeclared.push_back(id);
    }

    /// A level database of marks, loaded as the script world's mark system.
    void LoadMarks(const std::vector<ScenarioMarkEntry>& marks)
    {
        // Marks are sorted by identifier: one containing AMBUSH goes to the first section, written
        // with 10, the others to the second, written with 1. So M_2_AMBUSHMARK lands in the first
        // and M_P_ATTACKMARK in the second.
        std::vector<ScenarioSection> sections = {{10, {}}, {1, {}}};
        for (const ScenarioMarkEntry& mark : marks)
            sections[mark.identifier.find("AMBUSH") != std::string::npos ? 0 : 1].marks.push_back(mark);
        const std::vector<uint8_t> bytes = ScenarioDbWriter::Bytes(sections);
        Declare("DATA_SCE", bytes, ".sce");
        // Each mark's identifier is declared as a resource too, holding the same bytes as the
        // whole database.
        for (const ScenarioMarkEntry& mark : marks)
            Declare(mark.identifier, bytes, ".sce");
        TsMarkSystemInstall(mWorld);
        // A failure here returns only from this helper; the calling test is marked failed but runs
        // on.
        ASSERT_EQ(mWorld->LoadScenaricData("DATA_SCE"), 1);
    }

    GameStateManager* mManager = nullptr;
    GameProfile* mProfile = nullptr;
    // A member rather than a local of Declare, so the files last until the fixture itself is
    // destroyed, after TearDown.
    hbtest::TempDir mDir;
    std::vector<std::string> mDeclared;
};

// The extras stay empty for a plain mark; the ambush tests pass the values built by
// ScenarioDbWriter::Ambush for the wanted mode.
ScenarioMarkEntry Mark(const std::string& id, const std::string& name, Vector at,
                       std::vector<ScenarioValue> extras = {})
{
    ScenarioMarkEntry mark;
    mark.identifier = id;
    mark.name = name;
    mark.SetPosition(at.x, at.y, at.z);
    mark.extras = std::move(extras);
    return mark;
}

TEST_F(ScenaricData, LogicalInventoriesCountNamesAndNeedTheStage)
{
    TestStage menu(kGameStateMainMenu);
    Enter(&menu);
    // The three sector functions share one error text, which names IsItemInSectorLogicalInventory
    // whichever of them was called.
    for (const char* call : {"AddToSectorLogicalInventory('KEY')", "RemoveFromSectorLogicalInventory('KEY')",
                             "IsItemInSectorLogicalInventory('KEY')"})
        EXPECT_EQ(Exec(call), "TypeError: IsItemInSectorLogicalInventory : The sector is not instanciate !\n") << call;
    // The menu state does carry a profile here, set by Enter, so the refusal comes from the kind
    // of state and not from a lacking profile.
    EXPECT_EQ(Exec("AddToGlobalLogicalInventory('KEY')"),
              "TypeError: AddToGlobalLogicalInventory : The Global is not instanciate !\n");
    EXPECT_EQ(Exec("RemoveFromGlobalLogicalInventory('KEY')"),
              "TypeError: RemoveFromGlobalLogicalInventory : The Global is not instanciate !\n");
    EXPECT_EQ(Exec("IsItemInGlobalLogicalInventory('KEY')"),
              "TypeError: IsItemInGlobalLogicalInventory : The Global is not instanciate !\n");
    Enter(nullptr);
    EXPECT_EQ(Exec("AddToSectorLogicalInventory('KEY')"),
              "TypeError: IsItemInSectorLogicalInventory : The sector is not instanciate !\n")
        << "no state at all";

    TestStage stage;
    Enter(&stage);
    for (const char* kind : {"Sector", "Global"})
    {
        const std::string add = std::string("AddTo") + kind + "LogicalInventory('KEY')";
        const std::string remove = std::string("RemoveFrom") + kind + "LogicalInventory('";
        const std::string has = std::string("IsItemIn") + kind + "LogicalInventory('KEY')";
        // The inventory counts per name: two additions and one removal leave 1. A map that kept
        // only presence would already answer 0.
        ASSERT_EQ(Exec(add + "\n" + add + "\n" + remove + "KEY')"), "") << kind;
        EXPECT_EQ(Eval(has), "1") << kind << ": added twice, removed once";
        // The first removal brings KEY to zero, the second finds it gone, and DOOR was never
        // added. None of them may raise an error or leave an entry behind.
        ASSERT_EQ(Exec(remove + "KEY')\n" + remove + "KEY')\n" + remove + "DOOR')"), "") << kind;
        EXPECT_EQ(Eval(has), "0") << kind;
    }
    EXPECT_EQ(stage.mInventory.GetCount(), 0) << "an absent name removed changes nothing";
    EXPECT_EQ(mProfile->globalInventory.GetCount(), 0);
    // The global functions over a stage without a profile: nothing kept, every name present.
    stage.SetProfile(nullptr);
    EXPECT_EQ(Exec("AddToGlobalLogicalInventory('KEY')"), "");
    EXPECT_EQ(Eval("IsItemInGlobalLogicalInventory('GHOST')"), "1");
}

TEST_F(ScenaricData, InventoryAndEquipmentItemsOfTheHero)
{
    // The fixture's hook would return a list even now, so the error shows that the module wants a
    // hero actor before it touches the list.
    EXPECT_EQ(Exec("AddToInventory(None, 'MAP')"), "TypeError: Item not added in Inventory") << "no hero yet";
    Create("hero", kHeroType);
    TsActor* box = Create("box");
    // None is a valid first argument and gives an item without an actor; the third argument is
    // optional here.
    ASSERT_EQ(Exec("AddToInventory(None, 'MAP')\nAddToInventory(box, 'CRATE', 'a crate')"), "");
    ASSERT_EQ(gInventory->GetCount(), 2);
    EXPECT_EQ(gInventory->GetItem(0)->GetActor(), nullptr);
    EXPECT_EQ(gInventory->GetItem(1)->GetActor(), box);
    EXPECT_EQ(gInventory->GetItem(1)->mTexts[0], "a crate");
    EXPECT_EQ(gInventory->GetItem(1)->GetRefCount(), 1) << "the list's reference only";

    EXPECT_EQ(Eval("AddToEquipment(box, 'TOOL', 'second')"), "1");
    // With four arguments the third is the first text and the fourth the second text. With three,
    // as for TOOL above, the only text given goes to the second slot.
    EXPECT_EQ(Eval("AddToEquipment(None, 'BADGE', 'first', 'second')"), "1");
    ASSERT_EQ(gEquipment->GetCount(), 2);
    EXPECT_EQ(gEquipment->GetItem(0)->mTexts[0], "") << "three arguments: no first text";
    EXPECT_EQ(gEquipment->GetItem(0)->mTexts[1], "second");
    EXPECT_EQ(gEquipment->GetItem(1)->mTexts[0], "first");
    EXPECT_EQ(Eval("GetEquipmentItem('TOOL') is box"), "True");
    EXPECT_EQ(Eval("GetEquipmentItem('BADGE')"), "None") << "no physical actor";
    EXPECT_EQ(Eval("GetEquipmentItem('NOTHING')"), "None");
    // This Thing was never passed to CreateActor, so there is no actor behind it; unlike None,
    // that is an error.
    EXPECT_EQ(Exec("AddToEquipment(Thing(), 'X', 'y')"),
              "TypeError: AddToEquipment : the object is not bound to a live actor");
    EXPECT_TRUE(gTaken.empty()) << "no weapon of kind 2 was given";

    // Neither the hero nor what holds him goes into his lists: he would keep it, and it him.
    Create("figure", kSoldierType);
    ASSERT_EQ(Exec("SetObjectInHand(figure, hero)"), "");
    // Any error text will do here; the counts below prove that neither list grew from its two
    // items.
    for (const char* list : {"Inventory", "Equipment"})
        for (const char* item : {"hero", "figure"})
            EXPECT_NE(Exec(std::string("AddTo") + list + "(" + item + ", 'SELF', 'x')"), "") << list << " " << item;
    EXPECT_EQ(gInventory->GetCount(), 2);
    EXPECT_EQ(gEquipment->GetCount(), 2);
}

TEST_F(ScenaricData, AmmunitionFollowsTheProfilesUnlimitedFlag)
{
    TestStage stage;
    Enter(&stage);
    // The weapon types must be installed before the script can create an actor of
    // kActorTypeWeaponShoot.
    WeaponsInstall();
    ASSERT_EQ(Exec("gun = Thing()\nCreateActor(gun, " + std::to_string(kActorTypeWeaponShoot) + ")"), "");
    auto* gun = HbCastTo<TsWeaponShoot>(Bound("gun"));
    ASSERT_NE(gun, nullptr);
    // The total of 25 set below is larger than one magazine of 10, so GetTotal has to report more
    // than a single magazine holds.
    gun->mMagazineSize = 10;
    Create("lamp");
    ASSERT_EQ(Exec("SetAmmoNumber(gun, 25)"), "");
    EXPECT_EQ(gun->GetTotal(), 25);
    ASSERT_EQ(Exec("AddAmmo(gun, 5)"), "");
    EXPECT_EQ(gun->GetTotal(), 30);
    // The flag is read when ammunition is set: the same call that gave 25 above now gives -1.
    mProfile->unlimitedAmmo = 1;
    ASSERT_EQ(Exec("SetAmmoNumber(gun, 25)"), "");
    EXPECT_EQ(gun->GetTotal(), -1) << "unlimited ammunition";
    // Adding 5 to the marker value -1 as if it were a count would give 4 and turn an unlimited
    // stock into a small limited one.
    ASSERT_EQ(Exec("AddAmmo(gun, 5)"), "");
    EXPECT_EQ(gun->GetTotal(), -1) << "an unlimited stock takes no more";
    EXPECT_EQ(Exec("SetAmmoNumber(lamp, 3)\nAddAmmo(lamp, 3)"), "") << "not a firearm: nothing";
    ASSERT_EQ(Exec("SetWeaponLocation(gun, 1, 2, 3)"), "");
    EXPECT_EQ(gun->mLocation.z, 3.0f);
    EXPECT_EQ(Exec("SetWeaponLocation(lamp, 1, 2, 3)"), "TypeError: SetWeaponLocation : Actor is not a TsWeapon");
}

TEST_F(ScenaricData, NoiseRowsAndSightReachTheActorLayer)
{
    const char* query = "(GetSoundLevel(r), GetSoundRadius(r), IsSoundTypeNORMAL(r), IsSoundTypeSUSPECT(r), "
                        "IsSoundTypeALARM(r), IsSoundTypeDANGER(r), IsSoundLevelNONE(r), IsSoundLevelLIGHT(r), "
                        "IsSoundLevelMEDIUM(r), IsSoundLevelHEAVY(r), IsSoundLevelSATURATE(r))";
    // The expected tuple is built from TsNoiseRowAt itself, so the test ties the script functions
    // to the table and not to fixed figures. A row of level 50, radius R and type 1 must read (50,
    // R, 0, 1, 0, 0, 0, 0, 1, 0, 0): four type flags, then five level flags.
    for (int32_t row : {0, 1, 4, 7, 10, 13, 99})
    {
        const TsNoiseRow& n = TsNoiseRowAt(row);
        std::string expected = "(" + std::to_string(n.level) + ", " + std::to_string(n.radius);
        for (int32_t type = 0; type < 4; ++type)
            expected += n.type == type ? ", 1" : ", 0";
        for (int32_t level : {0, 25, 50, 75, 100})
            expected += n.level == level ? ", 1" : ", 0";
        ASSERT_EQ(Exec("r = " + std::to_string(row)), "");
        EXPECT_EQ(Eval(query), expected + ")") << "row " << row;
    }

    TsActor* guard = Create("guard");
    ASSERT_EQ(Exec("SetActorSoundLevel(guard, 10)"), "");
    EXPECT_EQ(Eval("GetActorSoundLevel(guard)"), std::to_string(TsNoiseRowAt(10).level));
    // The call with 4 as its first index raises nothing, and row [2][3] must still hold 1 to 5
    // afterwards rather than the nines.
    ASSERT_EQ(Exec("SetActorVisibilityAngle(guard, 10, 20, 30)\n"
                   "SetActorVisibilityDistance(guard, 2, 3, (1, 2, 3, 4, 5))\n"
                   "SetActorVisibilityDistance(guard, 4, 3, (9, 9, 9, 9, 9))\n"
                   "SetActorVisibilityDistanceMultiplier(guard, 1.5)"),
              "");
    EXPECT_EQ(guard->mSightAngles[0], 10.0f);
    EXPECT_EQ(guard->mSightAngles[2], 30.0f);
    EXPECT_EQ(guard->mSightAngles[3], 0.0f) << "the fourth threshold is not the scripts'";
    for (int32_t c = 0; c < 5; ++c)
        EXPECT_EQ(guard->mSightTable[2][3][c], float(c + 1));
    EXPECT_EQ(guard->mSightMultiplier, 1.5f);
    EXPECT_EQ(Exec("SetActorVisibilityDistance(guard, 0, 0, (1, 2))"),
              "TypeError: SetActorVisibilityDistanceTuple() takes exactly 5 arguments (2 given)");
    // Distances that are no tuple are refused as a script error, the row left as it was.
    for (const char* distances : {"44", "[1, 2, 3, 4, 5]", "None"})
        EXPECT_EQ(Exec(std::string("SetActorVisibilityDistance(guard, 2, 3, ") + distances + ")"),
                  "TypeError: SetActorVisibilityDistance : the distances must be a tuple of five reals")
            << distances;
    // The last column still holds 5, so none of the refused calls had written the row before
    // raising.
    EXPECT_EQ(guard->mSightTable[2][3][4], 5.0f);
}

TEST_F(ScenaricData, VisibilityDistancesAreConvertedBeforeTheActorIsFound)
{
    // A distance whose conversion deletes the actor the row is for: nothing is written to it.
    Create("guard");
    TsActor* other = Create("other");
    // The third distance runs script code in the middle of the conversion, and that code deletes
    // guard. An actor looked up beforehand would by then be a stale pointer; looked up afterwards,
    // it is simply found missing.
    EXPECT_EQ(Exec("class Deleting:\n"
                   "    def __float__(self):\n"
                   "        DeleteActor(guard)\n"
                   "        return 7.0\n"
                   "SetActorVisibilityDistance(guard, 1, 2, (1, 2, Deleting(), 4, 5))"),
              "TypeError: SetActorVisibilityDistance : the object is not bound to a live actor");
    // The counterpart: a __float__ without side effects is accepted like a plain number, and its 7
    // lands in the third column.
    ASSERT_EQ(Exec("class Seven:\n"
                   "    def __float__(self):\n"
                   "        return 7.0\n"
                   "SetActorVisibilityDistance(other, 1, 2, (1, 2, Seven(), 4, 5))"),
              "");
    EXPECT_EQ(other->mSightTable[1][2][2], 7.0f);
}

TEST_F(ScenaricData, ATriggerIsNamedByTheIdentityItsEventsGiveWhoeverArmedIt)
{
    // The manager must exist before it is installed into the world. The test frees it at its end.
    ASSERT_EQ(TriggerManager::Create(), 1);
    TriggerManager::Install(mWorld);
    // Each row spoils one argument of an otherwise valid drop. The NaN duration needs its own
    // check, because comparing NaN with zero by less-than is false and would let it pass.
    struct Refusal
    {
        const char* call;
        const char* text;
    } refusals[] = {
        {"DropTrigger(3, 1, 10, 0.5, 2.0, 0, 0, 1.0)", "DropTrigger : Position is not a vertex !"},
        {"DropTrigger(v, 0, 10, 0.5, 2.0, 0, 0, 1.0)", "DropTrigger : Invalid Event To Send"},
        {"DropTrigger(v, 1, -1, 0.5, 2.0, 0, 0, 1.0)", "DropTrigger : Invalid Distance"},
        {"DropTrigger(v, 1, 10, -0.5, 2.0, 0, 0, 1.0)", "DropTrigger : Invalid send frequency"},
        {"DropTrigger(v, 1, 10, 0.5, -2.0, 0, 0, 1.0)", "DropTrigger : Invalid life duration"},
        {"DropTrigger(v, 1, 10, 0.5, float('nan'), 0, 0, 1.0)", "DropTrigger : Invalid life duration"},
        {"DropTrigger(v, 1, 10, 0.5, 2.0, 0, 2, 1.0)", "DropTrigger : Invalid collideable flag"},
    };
    ASSERT_EQ(Exec("v = vertex(10, 20, 30)"), "");
    for (const Refusal& r : refusals)
        EXPECT_EQ(Exec(r.call), std::string("TypeError: ") + r.text) << r.call;
    EXPECT_EQ(TriggerManager::GetLiveCount(), 0) << "a refused drop takes no trigger";

    // A listener near the place: what he hears names the trigger by the number the drop returned,
    // and by it he finds where the noise was and silences it.
    TsActor* listener = Create("listener");
    ASSERT_NE(mWorld->GetScene(), nullptr);
    if (!listener->GetNode()->GetParent())
        mWorld->GetScene()->GetRoot()->AttachChild(listener->GetNode());
    // Two units from the trigger at (10, 20, 30), well inside its distance of 50.
    const Vector near = {12.0f, 20.0f, 30.0f};
    listener->SetPosition(&near);
    // The callback stores the identity from the event together with the position looked up by it,
    // so one comparison checks both against h.
    ASSERT_EQ(Exec("heard = []\n"
                   "def hear(value):\n"
                   "    heard.append((value[2], xyz(GetTriggerPos(value[2]))))\n"
                   "AddEventActor(listener, 21, 0, hear, 1.0)\n"
                   "h = DropTrigger(v, 21, 50, 0.0, 20.0, 0, 0, 1.0)"),
              "");
    Frame(1.0f / 60.0f);
    // The first frame sends the event and the second delivers it, which is why exactly one entry
    // is expected after two frames.
    Frame(1.0f / 60.0f);
    EXPECT_EQ(Eval("heard == [(h, (10.0, 20.0, 30.0))]"), "True") << Eval("heard") << LogText();
    ASSERT_EQ(Exec("DestroyTrigger(heard[0][0])"), "");
    EXPECT_EQ(TriggerManager::GetLiveCount(), 0);
    // A trigger that has stopped (destroyed here, or its life over) is destroyed again without a
    // word and is still where its noise was: an event it sent before it was destroyed finds it.
    EXPECT_EQ(Eval("(DestroyTrigger(h), xyz(GetTriggerPos(h)))"), "(None, (10.0, 20.0, 30.0))");
    ASSERT_EQ(Exec("del heard[:]"), "");
    // The event sent during the second frame was still on its way when the trigger was destroyed.
    // It arrives now, and its callback must still be able to look up the position.
    Frame(1.0f / 60.0f);
    EXPECT_EQ(Eval("heard == [(h, (10.0, 20.0, 30.0))]"), "True") << Eval("heard") << LogText();

    // A trigger the game armed (a footstep's, a shot's) is named the same way by what its listener
    // hears.
    TsTrigger* step = TriggerManager::TakeFreeTrigger();
    ASSERT_NE(step, nullptr);
    // Started directly on the pool, without DropTrigger, so no script call ever returned this
    // trigger's number; the listener's event is the only way to learn it.
    step->Start(21, 50, 0, TsTrigger::kUnlimited, 0, 0, 3.0f);
    // From the listener at (12, 20, 30) the offsets are 17, 20 and 10, a distance of about 28, so
    // he is within 50 here too.
    const Vector foot = {-5.0f, 0.0f, 40.0f};
    step->SetPosition(&foot);
    ASSERT_EQ(Exec("del heard[:]"), "");
    Frame(1.0f / 60.0f);
    Frame(1.0f / 60.0f);
    EXPECT_EQ(Eval("[p for i, p in heard]"), "[(-5.0, 0.0, 40.0)]");
    ASSERT_EQ(Exec("DestroyTrigger(heard[0][0])"), "");
    EXPECT_FALSE(step->IsLive());

    // Numbers that name no trigger: none, negative, past 64 bits, an actor's identity.
    ASSERT_EQ(Exec("def note(value):\n"
                   "    global other\n"
                   "    other = value[2]\n"
                   "AddEventActor(listener, 30, 0, note, 1.0)\n"
                   "SendEvent(listener, listener, 30, 0)"),
              "");
    Frame(1.0f / 60.0f);
    // 2 ** 64 + 5 would become 5 if cut to 64 bits, so a number too wide must be refused, not
    // shortened to one that may name something.
    for (const char* number : {"0", "-5", "201", "123456789", "2 ** 64 + 5", "-2 ** 70", "other"})
        for (const char* function : {"GetTriggerPos", "DestroyTrigger"})
        {
            const std::string call = std::string(function) + "(" + number + ")";
            // Both functions report the same text, naming GetTriggerPos even when DestroyTrigger
            // was called.
            EXPECT_EQ(Exec(call), "TypeError: GetTriggerPos : Actor is not a TsTrigger") << call;
        }
    EXPECT_EQ(Exec("GetTriggerPos(1.5)"), "TypeError: 'float' object cannot be interpreted as an integer");

    // The pool holds 200: the 201st drop is refused; each of the 200 has an identity of its own.
    ASSERT_EQ(Exec("hs = [DropTrigger(v, 1, 10, 0.5, 20.0, 0, 0, 1.0) for i in range(200)]"), "");
    EXPECT_EQ(Eval("len(set(hs))"), "200");
    EXPECT_EQ(Exec("DropTrigger(v, 1, 10, 0.5, 20.0, 0, 0, 1.0)"),
              "TypeError: DropTrigger : Can't generate a valid Trigger. Check that there is not too many launched "
              "trigger, or increase TriggerManager capacity");
    EXPECT_EQ(TriggerManager::GetLiveCount(), 200);
    ASSERT_EQ(Exec("for x in hs: DestroyTrigger(x)"), "");
    EXPECT_EQ(TriggerManager::GetLiveCount(), 0);
    TriggerManager::Free();
}

TEST_F(ScenaricData, TheProfilesSectorStartMarkAndDifficulty)
{
    // With no current state the getters answer None, whereas CreateCameras raises an error.
    EXPECT_EQ(Eval("GetSectorID()"), "None");
    EXPECT_EQ(Eval("GetStartMark()"), "None");
    EXPECT_EQ(Exec("CreateCameras()"), "TypeError: CreateCameras : Current Gamestate not define !");
    TestStage stage;
    Enter(&stage);
    mProfile->sectorId = "W3L1S01";
    mProfile->startMark = "MK_HERO_START02";
    mProfile->missionTable.words[MissionTable::kDifficulty] = 2;
    // The id is cut by position into two, two and three characters: W3L1S01 gives W3, L1 and S01.
    EXPECT_EQ(Eval("GetSectorID()"), "('W3', 'L1', 'S01')");
    EXPECT_EQ(Eval("GetStartMark()"), "'MK_HERO_START02'");
    EXPECT_EQ(Eval("GetDifficultyLevel()"), "2");
    EXPECT_EQ(Exec("CreateCameras()"), "");
    EXPECT_EQ(stage.mCameras, 1);
    mProfile->sectorId = "W3";
    EXPECT_EQ(Eval("GetSectorID()"), "('W3', '', '')") << "a short id leaves the parts it lacks empty";
    EXPECT_EQ(Exec("LaunchObjectiveSuccess('OPEN_GATE')"), "") << "no such objective action: nothing";
    EXPECT_EQ(Eval("(IsDebugMode(), GetPlatformId())"), "(0, 0)");
}

// At namespace scope so that the renderer hooks, lambdas without captures, can record their calls
// in order.
std::vector<std::string> gDrawn;

TEST_F(ScenaricData, LoadingALevelDrawsAFrameOfTheOneInPlaceFirst)
{
    // The services table is shared by the whole program, so it is copied here and put back at the
    // end of the test.
    GameServices saved = GameServicesTable();
    GameServicesTable().rendererBeginFrame = [] { gDrawn.push_back("begin"); };
    GameServicesTable().rendererRenderScene = [] { gDrawn.push_back("scene"); };
    GameServicesTable().rendererEndFrame = [] { gDrawn.push_back("end"); };
    gDrawn.clear();
    // The frame is drawn before the load is known to fail. The failed load still takes away the
    // level in place, so the second call below finds nothing to draw.
    EXPECT_EQ(Eval("LoadLevel('NO_SUCH_LEVEL')"), "0");
    EXPECT_EQ(gDrawn, (std::vector<std::string>{"begin", "end"})) << "a level in place, no stage level to draw";
    gDrawn.clear();
    EXPECT_EQ(Eval("LoadLevel('NO_SUCH_LEVEL')"), "0");
    EXPECT_TRUE(gDrawn.empty()) << "no level in place any more";
    // For these loaders a missing resource is a plain 0, not a script error.
    EXPECT_EQ(Eval("(LoadAStar('NONE_AS'), LoadScenaricData('NONE_SCE'), LoadEventBoxes('NONE_YB'), "
                   "LoadCinematicSplines('NONE_SDB'))"),
              "(0, 0, 0, 0)");
    GameServicesTable() = saved;
}

TEST_F(ScenaricData, RandomNumbersStayInTheirRanges)
{
    // The upper bound is excluded, so a range of 1 can only give 0.
    EXPECT_EQ(Eval("set(GetIntegerRandom(1) for i in range(200))"), "{0}");
    EXPECT_EQ(Eval("all(0 <= GetIntegerRandom(6) < 6 for i in range(500))"), "True");
    // With even odds the chance that 500 draws miss one of the six values is about 6 * (5/6)^500,
    // far too small to make this check fail by luck.
    EXPECT_EQ(Eval("len(set(GetIntegerRandom(6) for i in range(500))) == 6"), "True");
    EXPECT_EQ(Eval("all(0.0 <= GetUniformRandom(2.5) < 2.5 for i in range(500))"), "True");
    // The results lie on one side only, from the first argument up to but excluding the sum of
    // both. The second argument therefore bounds the spread, unlike a normal deviation, which has
    // no limit.
    EXPECT_EQ(Eval("all(10.0 <= GetGaussianRandom(10.0, 3.0) < 13.0 for i in range(500))"), "True");
}

TEST_F(ScenaricData, AnAmbushMarkSuitsAnEnemyWithinItsModesAngle)
{
    LoadMarks({Mark("M_0_AMBUSHMARK", "amb0", {0, 0, 0}, ScenarioDbWriter::Ambush(0)),
               Mark("M_2_AMBUSHMARK", "amb2", {0, 0, 0}, ScenarioDbWriter::Ambush(2)),
               Mark("M_3_AMBUSHMARK", "amb3", {0, 0, 0}, ScenarioDbWriter::Ambush(3)),
               Mark("M_4_AMBUSHMARK", "amb4", {0, 0, 0}, ScenarioDbWriter::Ambush(4)),
               Mark("M_7_AMBUSHMARK", "amb7", {0, 0, 0}, ScenarioDbWriter::Ambush(7)),
               Mark("M_P_ATTACKMARK", "plain", {0, 0, 0})});
    Create("guard");
    Create("enemy");
    // The marks stand at the origin, the guard about 14 units away, and at(deg) gives a point 1000
    // units out with 0 degrees along +z. Multiplying by side makes the degrees in the cases
    // independent of the module's sign convention.
    ASSERT_EQ(Exec("SetPosition(guard, vertex(10, 0, 10))\n"
                   "import math\n"
                   "def at(deg):\n"
                   "    return vertex(1000 * math.sin(math.radians(deg)), 0, 1000 * math.cos(math.radians(deg)))\n"
                   // Which side the module's angles count as positive, from the mark's facing +z.
                   "side = 1 if GetHorizontalAngleBetweenVectors(vertex(0, 0, 1), at(30)) > 0 else -1\n"
                   "def valid(mark, deg, radius=100.0, kind=6):\n"
                   "    return IsLockedMarkValidForCombat(guard, mark, None, at(side * deg), kind, radius)\n"),
              "");
    // Mode 2 takes +30 but neither -30 nor 60, and mode 3 takes the opposite side. Mode 0 takes
    // both sides but not 60, mode 4 even 170, and mode 7 refuses a point straight ahead.
    struct Case
    {
        const char* mark;
        int degrees;
        int valid;
    } cases[] = {{"amb2", 30, 1}, {"amb2", -30, 0}, {"amb2", 60, 0}, {"amb3", -30, 1}, {"amb3", 30, 0},
                 {"amb0", 30, 1}, {"amb0", -30, 1}, {"amb0", 60, 0}, {"amb4", 170, 1}, {"amb7", 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Eval("valid('" + std::string(c.mark) + "', " + std::to_string(c.degrees) + ")"),
                  std::to_string(c.valid))
            << c.mark << " at " << c.degrees;
    // The guard at (10, 0, 10) is about 14.1 from the mark, inside the usual radius of 100 but
    // outside 10.
    EXPECT_EQ(Eval("valid('amb4', 0, radius=10.0)"), "0") << "the actor stands outside the radius";
    EXPECT_EQ(Eval("valid('amb4', 0, kind=1)"), "0") << "another kind";
    EXPECT_EQ(Eval("valid('plain', 0, kind=1)"), "0") << "the attack kind, but no ambush mode";
    // An enemy actor's position comes before the vertex.
    ASSERT_EQ(Exec("SetPosition(enemy, at(side * 30))"), "");
    EXPECT_EQ(Eval("IsLockedMarkValidForCombat(guard, 'amb2', enemy, at(side * -30), 6, 100.0)"), "1");
    EXPECT_EQ(Exec("valid('nowhere', 0)"), "TypeError: IsLockedMarkValidForCombat : Mark not found");
}

TEST_F(ScenaricData, RunScriptExecutesTheResourcesCommandFile)
{
    // One command per line, so two lines must give exactly two runs.
    const std::string script = "scenaric_test_count\nscenaric_test_count\n";
    Declare("COUNT_SCR", std::vector<uint8_t>(script.begin(), script.end()), ".scr");
    gCounting.runs = 0;
    ASSERT_EQ(Exec("RunScript('COUNT_SCR')"), "");
    EXPECT_EQ(gCounting.runs, 2);
    EXPECT_EQ(Exec("RunScript('NO_SUCH_SCR')"), "TypeError: RunScript : Script file not found !");
}

TEST_F(ScenaricData, ABehaviourChangeRunsTheEntryBoxesAtAMarkWithNoActor)
{
    LoadMarks({Mark("M_D_ATTACKMARK", "door", {0, 0, 0})});
    using Obj = EBoxObjectEntry;
    // Builds a box around the origin, where the mark stands, with one condition and one action.
    // The tag shows in the trace: the condition leaves c0 and tag 2 leaves a2.
    auto box = [](int32_t mode, int32_t tag)
    {
        EBoxEntry entry;
        entry.size[0] = entry.size[1] = entry.size[2] = 100;
        entry.mode = mode;
        entry.conditions = {Obj::Condition("TESTCOND", 1, Obj::Int(0))};
        entry.actions = {Obj::Action("TESTACTION", 0.0f, Obj::Int(tag))};
        return entry;
    };
    // It has a mode that does run, but its centre is 5000 away, so only its place can keep it out
    // of the trace.
    EBoxEntry far = box(2, 9);
    far.centre[0] = 5000;
    Declare("DATA_YB", EventBoxWriter::Bytes({box(2, 2), box(4, 4), box(8, 8), box(0x40, 64), far}), ".yb");
    ASSERT_EQ(Eval("LoadEventBoxes('DATA_YB')"), "1");
    // The unknown mark raises nothing and adds nothing to the trace.
    ASSERT_EQ(Exec("HasChangeBhvCallBack('door')\nHasChangeBhvCallBack('nowhere')"), "");
    // The boxes of modes 2 and 4 run, in the order they were written. Those of modes 8 and 0x40
    // contain the mark too but stay silent.
    EXPECT_EQ(eboxtest::Trace(), (std::vector<std::string>{"c0", "a2", "c0", "a4"}));
    EXPECT_EQ(eboxtest::Actors(), (std::vector<TsActor*>{nullptr, nullptr}));
    // Each call starts from nothing inside: the same boxes run again.
    eboxtest::Trace().clear();
    ASSERT_EQ(Exec("HasChangeBhvCallBack('door')"), "");
    EXPECT_EQ(eboxtest::Trace().size(), 4u);
}

TEST_F(ScenaricData, ADelayedActionOfABehaviourChangeBeforeTheFirstFrameWaitsItsDelay)
{
    LoadMarks({Mark("M_D_ATTACKMARK", "door", {0, 0, 0})});
    EBoxEntry entry;
    entry.size[0] = entry.size[1] = entry.size[2] = 100;
    entry.mode = 2;
    entry.actions = {EBoxObjectEntry::Action("TESTACTION", 0.5f, EBoxObjectEntry::Int(7))};
    Declare("LATE_YB", EventBoxWriter::Bytes({entry}), ".yb");
    // The mission has run for a minute when the level's script loads its boxes.
    HbGameClock::Instance()->mGameTime = 60 * HbPerformanceFrequency();
    ASSERT_EQ(Eval("LoadEventBoxes('LATE_YB')"), "1");
    ASSERT_EQ(Exec("HasChangeBhvCallBack('door')"), "");
    // 29 frames of 1/60 s make about 0.483 s, and the thirtieth reaches the 0.5 s delay.
    for (int32_t frame = 0; frame < 29; ++frame)
        Frame(1.0f / 60.0f);
    EXPECT_TRUE(eboxtest::Trace().empty()) << "29 frames are less than half a second";
    Frame(1.0f / 60.0f);
    EXPECT_EQ(eboxtest::Trace(), std::vector<std::string>{"a7"});
}

} // namespace

} // namespace
} // namespace scenaricdata_test
} // namespace scenarictest
