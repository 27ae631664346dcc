// The animation resource: root motion, the load-script switch and path, the RdAddEvent and
// RdResetRootBoneTranslation commands, and damaged animation chunks and load scripts.
#include "anim_fixture.h"

#include "animation.h"
#include "hbcommand.h"
#include "hbdatamanager.h"
#include "hbresource.h"
#include "rdanim.h"
#include "rdanimchannel.h"
#include "stream.h"

#include <cmath>
#include <cstring>

namespace
{

using animtest::AnimTest;
using animtest::WriteText;

// Fixture for the animation resource. It adds only a helper for the load-script switches. Most
// tests build a resource in memory with MakeResource and read back its event set and root motion.
class RdAnimTest : public AnimTest
{
protected:
    /// The switch "<name>_LOAD_SCR" in ANIM_SCRIPTS.
    static void SetScriptSwitch(const char* name, int32_t value)
    {
        // ASSERT macros return only from this helper, so a failure here does not stop the calling
        // test.
        ASSERT_EQ(HbDataManager::Create(), 1);
        TDataManagerContainer* scripts = HbDataManager::Root()->FindContainer(RdAnimation::kScriptContainer);
        if (!scripts)
        {
            // Opening and closing the container leaves an empty one behind, so the second search
            // finds it. Later calls reuse it and only set another entry.
            ASSERT_EQ(HbDataManager::BeginContainer(RdAnimation::kScriptContainer), 1);
            HbDataManager::EndContainer();
            scripts = HbDataManager::Root()->FindContainer(RdAnimation::kScriptContainer);
        }
        ASSERT_NE(scripts, nullptr);
        scripts->SetInteger((std::string(name) + "_LOAD_SCR").c_str(), value);
    }
};

TEST_F(RdAnimTest, RootMotionGivesTheSpeedChannelsScaleBy)
{
    // 300 units along z in 2 s give a root speed of 150. Asking the channel for 75 then yields the
    // factor 75 / 150 = 0.5.
    RdAnimation* walk = MakeResource("A_WALK_ANM", 2.0f, {0.0f, 0.0f, 300.0f});
    EXPECT_FLOAT_EQ(walk->GetRootDelta().z, 300.0f);
    EXPECT_FLOAT_EQ(walk->GetRootVelocity().z, 150.0f);
    EXPECT_FLOAT_EQ(walk->GetRootSpeed(), 150.0f);

    RdAnimChannel channel(1, walk, 0.0f, 0);
    EXPECT_EQ(channel.SetSpeed(75.0f), 1);
    EXPECT_FLOAT_EQ(channel.GetSpeedFactor(), 0.5f);
    EXPECT_FLOAT_EQ(channel.GetSpeed(), 75.0f);

    // With no root motion the root speed is 0, so there is nothing to divide the wanted speed by.
    RdAnimation* still = MakeResource("A_IDLE_ANM", 1.0f);
    RdAnimChannel idle(2, still, 0.0f, 0);
    idle.SetSpeed(75.0f);
    EXPECT_FLOAT_EQ(idle.GetSpeedFactor(), 1.0f) << "no root speed: the factor stays";
}

TEST_F(RdAnimTest, AddEventTimesAndRefusals)
{
    RdAnimation* anim = MakeResource("A_HIT_ANM", 1.0f);
    anim->AddRef();
    // RdAddEvent names no animation in its line. It works on the current one, which must be set
    // before a line is executed.
    RdAnimation::SetCurrent(anim);
    HbCommandManager* console = HbCommandManager::Instance();
    struct Case
    {
        const char* line;
        int result;
        int32_t events; ///< the set's count afterwards
    };
    // The rows run in order on one set, so each count includes the events of the rows before it. A
    // line with one or three arguments answers kDone but adds nothing, while a number outside 0 to
    // 61 or one that is no number answers kFailed.
    const Case cases[] = {
        {"RdAddEvent EVENTID_STRIKE 30", HbCommandManager::kDone, 1},
        {"RdAddEvent EVENTID_STRIKE 62", HbCommandManager::kFailed, 1},
        {"RdAddEvent EVENTID_STRIKE -1", HbCommandManager::kFailed, 1},
        {"RdAddEvent EVENTID_STRIKE 61", HbCommandManager::kDone, 2},
        {"RdAddEvent EVENTID_STRIKE", HbCommandManager::kDone, 2},
        {"RdAddEvent A B C", HbCommandManager::kDone, 2},
        {"RdAddEvent NOT_AN_EVENT 0", HbCommandManager::kDone, 3},
        {"RdAddEvent EVENTID_STRIKE lots", HbCommandManager::kFailed, 3},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(console->ExecuteLine(c.line), c.result) << c.line;
        EXPECT_EQ(anim->GetEventSet()->GetCount(), c.events) << c.line;
    }
    const RdEventSet* set = anim->GetEventSet();
    // The number is divided by 61 for this 1 s animation: 30 gives 30/61, and 61, the highest
    // accepted, gives exactly 1.0.
    EXPECT_FLOAT_EQ(set->Get(0).time, 30.0f / 61.0f);
    EXPECT_EQ(set->Get(0).id, 13);
    EXPECT_FLOAT_EQ(set->Get(1).time, 1.0f);
    // An unknown event name is not refused: it is stored with id 0.
    EXPECT_EQ(set->Get(2).id, 0);
    EXPECT_EQ(set->Get(2).time, 0.0f);

    // Ten events per set: the eleventh is refused.
    for (int i = 3; i < RdEventSet::kMaxEvents; ++i)
        EXPECT_EQ(console->ExecuteLine("RdAddEvent EVENTID_STRIKE 10"), HbCommandManager::kDone);
    // Three events were there before the loop, so its seven lines bring the set to exactly ten.
    EXPECT_EQ(set->GetCount(), 10);
    EXPECT_EQ(console->ExecuteLine("RdAddEvent EVENTID_STRIKE 10"), HbCommandManager::kFailed);
    EXPECT_EQ(set->GetCount(), 10);

    // Cleared before the release, so that the static pointer does not outlast this test's
    // reference.
    RdAnimation::SetCurrent(nullptr);
    EXPECT_EQ(console->ExecuteLine("RdAddEvent EVENTID_STRIKE 10"), HbCommandManager::kFailed)
        << "no animation is being loaded";
    anim->Release();
}

TEST_F(RdAnimTest, LoadScriptRunsOnlyWhenItsSwitchIsTrue)
{
    // The script mixes both line endings and opens with a comment line. When it runs it leaves two
    // events and takes the root translation away.
    WriteText("walk.scr", "# events of the walk\r\nRdAddEvent EVENTID_LEFT_FOOT_ON_GROUND 15\r\n"
                          "RdAddEvent EVENTID_RIGHT_FOOT_ON_GROUND 45\nRdResetRootBoneTranslation\n");
    struct Case
    {
        const char* name;
        int switchValue; ///< -1: no entry
        int32_t events;
        float rootSpeed;
    };
    // The name selects the switch, while the file path selects the script. All rows use walk.anm,
    // so the last one shows that a script lying beside the file is not enough.
    const Case cases[] = {
        {"A_WALK_ANM", -1, 0, 150.0f},
        {"A_WALK_ANM", 0, 0, 150.0f},
        {"A_WALK_ANM", 1, 2, 0.0f},
        {"A_OTHER_ANM", 1, 0, 150.0f}, // the switch of another id
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.switchValue);
        // Starting each row without a data manager keeps the previous row's switch from leaking
        // in, and makes the -1 row a load with no entry at all.
        HbDataManager::Destroy();
        if (c.switchValue >= 0)
            SetScriptSwitch("A_WALK_ANM", c.switchValue);
        RdAnimation* anim = MakeResource(c.name, 2.0f, {0, 0, 300.0f}, "walk.anm");
        EXPECT_EQ(anim->GetEventSet()->GetCount(), c.events);
        // Without the script the speed is 300 / 2 = 150. The 0 of the third row comes out only if
        // the speed is worked out after the script has reset the root translation.
        EXPECT_FLOAT_EQ(anim->GetRootSpeed(), c.rootSpeed) << "root motion comes after the script";
        EXPECT_EQ(RdAnimation::GetCurrent(), nullptr);
        delete anim;
    }
    // A missing script still counts as run.
    HbDataManager::Destroy();
    SetScriptSwitch("A_RUN_ANM", 1);
    RdAnimation* run = MakeResource("A_RUN_ANM", 1.0f, {0, 0, 0}, "run.anm");
    EXPECT_EQ(run->GetEventSet()->GetCount(), 0);
    delete run;
}

TEST_F(RdAnimTest, ScriptPathReplacesTheTextAfterTheLastDot)
{
    // The path is cut at its last dot, wherever that lies, and gets the ending .scr. A path with
    // no dot is kept whole and gets the ending too, so "walk" becomes "walk.scr" and an empty path
    // ".scr".
    const struct
    {
        const char* path;
        const char* script;
    } cases[] = {
        {"anims\\walk.anm", "anims\\walk.scr"},
        {"anims/walk.v2.anm", "anims/walk.v2.scr"},
        {"data.v2\\walk", "data.scr"}, // the last dot lies in a folder name
        {"walk", "walk.scr"},
        {"", ".scr"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RdAnimation::ScriptPath(c.path), c.script) << c.path;
}

TEST_F(RdAnimTest, LoadsAsASharedResourceFromItsFile)
{
    // Node 0 moves 300 along z in 2 s, which is the root speed of 150 checked below. Node 1 stays
    // still.
    const std::vector<AnimationKeyRow> rows = {
        {0, 0.0f, {0, 0, 0, 1}, {0, 0, 0}}, {0, 2.0f, {0, 0, 0, 1}, {0, 0, 300.0f}},
        {1, 0.0f, {0, 0, 0, 1}, {0, 0, 0}}, {1, 2.0f, {0, 0, 0, 1}, {0, 0, 0}},
    };
    const std::vector<uint8_t> bytes = AnimationWriter::StdAnimation(rows, 2.0f);
    // The string is built from the iterators, not from a C string, because the binary data
    // contains zero bytes.
    WriteText("walk.anm", std::string(bytes.begin(), bytes.end()));
    WriteText("broken.anm", "not an animation");
    HbResourceManager* manager = HbResourceManager::Instance();
    manager->AddPath("T_WALK_ANM", "walk.anm");
    manager->AddPath("T_BROKEN_ANM", "broken.anm");

    auto* walk = HbCastTo<RdAnimation>(manager->GetResource("T_WALK_ANM"));
    ASSERT_NE(walk, nullptr);
    // This reference keeps the object alive across the second lookup, which must return the same
    // pointer.
    walk->AddRef();
    EXPECT_EQ(walk->GetName(), "T_WALK_ANM");
    EXPECT_FLOAT_EQ(walk->GetRootSpeed(), 150.0f);
    EXPECT_EQ(manager->GetResource("T_WALK_ANM"), walk) << "one object serves every user";
    EXPECT_EQ(manager->GetResource("T_BROKEN_ANM"), nullptr);
    walk->Release();
    manager->RemovePath("T_WALK_ANM");
    manager->RemovePath("T_BROKEN_ANM");
}

TEST_F(RdAnimTest, MutatedAnimationChunksAreReadSafely)
{
    const std::vector<AnimationKeyRow> rows = {
        {0, 0.0f, {0, 0, 0, 1}, {0, 0, 0}}, {0, 0.5f, {0, 0.3f, 0, 0.95f}, {1, 2, 3}}, {0, 1.0f, {0, 0, 0, 1}, {0, 0, 5}},
        {1, 0.0f, {0, 0, 0, 1}, {0, 0, 0}}, {1, 1.0f, {0, 0, 0, 1}, {0, 0, 0}},
    };
    const std::vector<uint8_t> bytes = AnimationWriter::StdAnimation(rows, 1.0f);
    animtest::SweepMutations(bytes, 2000,
                             [](std::vector<uint8_t>& copy)
                             {
                                 // The block points into the mutated copy, so the stream has to be
                                 // closed before the lambda returns.
                                 MemoryBlock block = {copy.data(), uint32_t(copy.size())};
                                 Stream* stream = Stream::Open(kStreamMemory, kStreamRead, &block);
                                 ASSERT_NE(stream, nullptr);
                                 uint32_t size = 0;
                                 Animation* animation = nullptr;
                                 // A mutation can ruin the chunk header. The animation then stays
                                 // null, which is a valid outcome here.
                                 if (Stream::FindChunk(stream, Animation::kChunkType, &size, nullptr))
                                     animation = Animation::StreamRead(stream, size);
                                 // Closed before the null check, so that the early return does not
                                 // leave the stream open.
                                 Stream::Close(stream, nullptr);
                                 if (!animation)
                                     return;
                                 RdAnimation resource;
                                 EXPECT_EQ(resource.Setup(animation, "M_ANM", "m.anm"), 1);
                             });
}

TEST_F(RdAnimTest, MutatedLoadScriptsNeverOverfillTheSet)
{
    SetScriptSwitch("S_ANM", 1);
    const std::string script = "RdAddEvent EVENTID_STRIKE 30\nRdAddEvent EVENTID_LEFT_FOOT_ON_GROUND 5\n"
                               "RdResetRootBoneTranslation\nRdAddEvent EVENTID_CORVANE_TENTH 60\n"
                               "RdAddEvent EVENTID_STRIKE 1\nRdAddEvent EVENTID_STRIKE 2\nRdAddEvent EVENTID_STRIKE 3\n";
    // One copy of the script holds six RdAddEvent lines. With the two copies appended below there
    // are 18 of them for a set that takes ten.
    std::vector<uint8_t> bytes(script.begin(), script.end());
    // Repeated lines make scripts of more than ten events.
    for (int i = 0; i < 2; ++i)
        bytes.insert(bytes.end(), script.begin(), script.end());
    animtest::SweepMutations(bytes, 400,
                             [](std::vector<uint8_t>& copy)
                             {
                                 // Every mutation overwrites the same file, which the switch set
                                 // above makes the next resource run.
                                 WriteText("s.scr", std::string(copy.begin(), copy.end()));
                                 RdAnimation* anim = MakeResource("S_ANM", 1.0f, {0, 0, 1}, "s.anm");
                                 EXPECT_LE(anim->GetEventSet()->GetCount(), RdEventSet::kMaxEvents);
                                 delete anim;
                             });
}

} // namespace
