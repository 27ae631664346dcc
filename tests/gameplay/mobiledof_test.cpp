// Mobile DOFs: the parameter file read back from its writer (both layouts, refusals, a mutation
// sweep), the actor's set-up and travel values, and MS_MOVE_DOF's openings, closings,
// reversals and spins on a door whose open placement lies in its model.
#include "clumpwriter.h"
#include "animmovectrl.h"
#include "frame.h"
#include "frameobject.h"
#include "geometry.h"
#include "hbclock.h"
#include "hbfile_fixture.h"
#include "hbresource.h"
#include "mdfwriter.h"
#include "mobiledof.h"
#include "movedof.h"
#include "script_fixture.h"
#include "scripteventid.h"
#include "scriptworld_fixture.h"
#include "scriptworldmanager.h"
#include "skeletonwriter.h"
#include "tsactorlayer.h"
#include "tsmotorskills.h"
#include "tssendevent.h"
#include "w3dcollision.h"
#include "w3dframe.h"
#include "w3dobject.h"
#include "walker_fixture.h"
#include "watomicowner.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <Python.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

namespace
{
MdfRecord Door()
{
    MdfRecord r;
    r.openTimes[0] = 1.0f, r.openTimes[1] = 2.0f, r.openTimes[2] = 1.0f;
    r.closeTimes[0] = 0.5f, r.closeTimes[1] = 1.0f, r.closeTimes[2] = 0.5f;
    r.spinStart = 10.0f;
    r.spinEnd = 30.0f;
    r.spinAxis[1] = 1.0f;
    r.spare = 77;
    r.names[0] = "SD_DOOR";
    return r;
}

/// 1 with the loader filled from the bytes, 0 when refused.
int Read(const std::vector<uint8_t>& bytes, MobileDofLoader& loader)
{
    HbMChunkStream stream(new VectorStreamBuf(bytes));
    return loader.Load(&stream, "TEST_MDF");
}

TEST(MobileDofLoader, ReadsBothLayoutsBackFromTheWriter)
{
    struct Case
    {
        uint32_t key2;
        uint32_t value;
        float close0;
    };
    // The older layout closes as it opens; a header value of 0 still counts as found.
    for (const Case& c : {Case{1, 1, 0.5f}, Case{0, 1, 1.0f}, Case{1, 0, 0.5f}})
    {
        MobileDofLoader loader;
        ASSERT_EQ(Read(MdfWriter::Bytes(Door(), c.key2, c.value), loader), 1) << c.key2 << " " << c.value;
        const MobileDofParameters& p = loader.mParameters;
        EXPECT_EQ(p.openTimes[1], 2.0f);
        EXPECT_EQ(p.closeTimes[0], c.close0);
        EXPECT_EQ(p.closeTimes[1], c.key2 ? 1.0f : 2.0f);
        EXPECT_EQ(p.spinStart, 10.0f);
        EXPECT_EQ(p.spinEnd, 30.0f);
        EXPECT_EQ(p.spinAxis.y, 1.0f);
        EXPECT_EQ(p.spare, 77);
        EXPECT_EQ(p.names[0], "SD_DOOR");
        EXPECT_EQ(p.names[3], "None") << "the loader keeps names as written";
    }
}

TEST(MobileDofLoader, RefusesFilesWithoutTheChunkOrCutShort)
{
    MobileDofLoader loader;
    EXPECT_EQ(Read({}, loader), 0);
    std::vector<uint8_t> bytes = MdfWriter::Bytes(Door());
    bytes[0] ^= 0x01; // another chunk id (its checksum no longer matches either)
    EXPECT_EQ(Read(bytes, loader), 0);
    bytes = MdfWriter::Bytes(Door());
    bytes.resize(bytes.size() - 1); // the last name loses its zero
    EXPECT_EQ(Read(bytes, loader), 0);
    EXPECT_EQ(loader.mParameters.openTimes[1], 0.0f) << "a refused file leaves the loader as it was";
}

TEST(MobileDofLoader, MutatedFilesNeverCorruptMemory)
{
    const std::vector<uint8_t> good = MdfWriter::Bytes(Door());
    ASSERT_FALSE(good.empty());
    for (size_t n = 0; n < good.size(); ++n)
    {
        MobileDofLoader loader;
        EXPECT_EQ(Read(std::vector<uint8_t>(good.begin(), good.begin() + long(n)), loader), 0) << n;
    }
    std::mt19937 random(4146);
    int32_t accepted = 0;
    for (int round = 0; round < 400; ++round)
    {
        std::vector<uint8_t> bytes = good;
        for (int flips = 1 + int(random() % 4); flips > 0; --flips)
            bytes[random() % bytes.size()] = uint8_t(random());
        MobileDofLoader loader;
        if (!Read(bytes, loader))
            continue;
        // Whatever is accepted can be turned into clock ticks and positions.
        ++accepted;
        const MobileDofParameters& p = loader.mParameters;
        for (int32_t i = 0; i < 3; ++i)
            for (const float t : {p.openTimes[i], p.closeTimes[i]})
                EXPECT_TRUE(t >= 0.0f && t <= 3600.0f) << "round " << round << ": " << t;
        for (const float v : {p.spinStart, p.spinEnd, p.spinAxis.x, p.spinAxis.y, p.spinAxis.z})
            EXPECT_TRUE(std::isfinite(v)) << "round " << round;
    }
    EXPECT_GT(accepted, 0) << "flips in the names and the spare word leave a readable file";
}

TEST(MobileDofLoader, RefusesEachNumberThatIsNotFiniteAndEachTimeBeyondAnHourByName)
{
    struct Field
    {
        const char* name;
        float MdfRecord::*member;
        float (MdfRecord::*array)[3];
        int32_t index;
        bool time;
    };
    const Field fields[] = {
        {"open time 0", nullptr, &MdfRecord::openTimes, 0, true},
        {"open time 2", nullptr, &MdfRecord::openTimes, 2, true},
        {"close time 1", nullptr, &MdfRecord::closeTimes, 1, true},
        {"spin start speed", &MdfRecord::spinStart, nullptr, 0, false},
        {"spin end speed", &MdfRecord::spinEnd, nullptr, 0, false},
        {"spin axis x", nullptr, &MdfRecord::spinAxis, 0, false},
        {"spin axis z", nullptr, &MdfRecord::spinAxis, 2, false},
    };
    const float nan = std::nanf(""), inf = INFINITY;
    for (const Field& field : fields)
        for (const float value : {nan, inf, -inf, -1.0f, 3600.5f, 1e30f})
        {
            const bool refused = !std::isfinite(value) || field.time;
            MdfRecord record = Door();
            (field.member ? record.*field.member : (record.*field.array)[field.index]) = value;
            const std::vector<uint8_t> bytes = MdfWriter::Bytes(record);
            HbMChunkStream stream(new VectorStreamBuf(bytes));
            MobileDofLoader loader;
            std::string why;
            EXPECT_EQ(loader.Read(&stream, &why), refused ? 0 : 1) << field.name << " " << value;
            if (!refused)
                continue;
            EXPECT_EQ(why.find(std::string("the ") + field.name + " is not "), 0u) << why;
            EXPECT_EQ(loader.mParameters.openTimes[0], 0.0f) << "a refused file leaves the loader as it was";
        }
    // The older layout's open times are checked the same way.
    MdfRecord record = Door();
    record.openTimes[1] = nan;
    HbMChunkStream stream(new VectorStreamBuf(MdfWriter::Bytes(record, 0)));
    MobileDofLoader loader;
    std::string why;
    EXPECT_EQ(loader.Read(&stream, &why), 0);
    EXPECT_EQ(why, "the open time 1 is not a finite number");
}
} // namespace

namespace scriptworldtest
{
namespace
{
constexpr float kStep = 1.0f / 60.0f;

/// The door's model: a frame node with one child whose two-frame hierarchy holds an object on
/// its inner frame, placed at the open placement (300 along x).
W3dFrame* gInner = nullptr;
FrameObject gMarker;
Vector gOpenAt = {300.0f, 0.0f, 0.0f};
float gOpenTurn = 0.0f;

HbRoot* MakeDoorModel()
{
    W3dFrame* model = W3dFrame::Create();
    W3dFrame* leaf = W3dFrame::Create();
    W3dFrame* inner = W3dFrame::Create();
    if (!model || !leaf || !inner)
        return model;
    leaf->AddChild(inner, nullptr);
    model->AddChild(leaf, nullptr);
    Frame::Translate(inner->GetEngineFrame(), &gOpenAt, kCombineReplace);
    if (gOpenTurn != 0.0f)
    {
        const Vector up = {0.0f, 1.0f, 0.0f};
        Frame::Rotate(inner->GetEngineFrame(), &up, gOpenTurn, kCombinePreConcat);
    }
    FrameObject::Init(&gMarker, 0, nullptr);
    FrameObject::SetFrame(&gMarker, inner->GetEngineFrame());
    gInner = inner;
    return model;
}

class MobileDofTest : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        // A folder of the test's own: the other shards of this executable run beside it.
        mPath = mDir / "door.mdf";
        Write(MdfWriter::Bytes(Door()));
        HbResourceManager* resources = HbResourceManager::Instance();
        resources->RegisterType("TDOOR", MakeDoorModel);
        resources->AddPath("DOOR_MDF", mPath.c_str());
        mDof = new MobileDof();
        mDof->AddRef();
        mTable = mDof->GetMotorSkills();
    }
    void TearDown() override
    {
        FrameObject::SetFrame(&gMarker, nullptr);
        if (mDof->mRegistered)
            mWorld->RemoveActor(mDof);
        mDof->Release();
        HbResourceManager::Instance()->RemovePath("DOOR_MDF");
        gOpenAt = {300.0f, 0.0f, 0.0f};
        gOpenTurn = 0.0f;
        ScriptWorldTest::TearDown();
    }
    void Write(const std::vector<uint8_t>& bytes)
    {
        std::ofstream(mPath, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    void Build()
    {
        ASSERT_EQ(mDof->Setup("DOOR_MDF", "_DOOR_TDOOR"), 1);
        mScene->GetRoot()->AttachChild(mDof->GetNode());
        ASSERT_EQ(mTable->AddSkill(TsCreateMotorSkill<MoveDofMSState>(mDof, Py_None)), 1);
        Frame::SyncDirtyList();
        HbGameClock::Instance()->mStepSeconds = kStep;
    }
    /// The sliding leaf the walker tests close: the door's model without a spin, a box for its
    /// body, shut at `shut`, in the world.
    void BuildSlidingLeaf(const Vector& shut, const float (&box)[6])
    {
        MdfRecord sliding = Door();
        sliding.spinStart = sliding.spinEnd = 0.0f;
        sliding.spinAxis[1] = 0.0f;
        Write(MdfWriter::Bytes(sliding));
        Build();
        W3dNode* leaf = mDof->GetNode();
        ::Frame::Translate(leaf->GetEngineFrame(), &shut, kCombineReplace);
        Atomic* atomic = CreateBoxGeometry(box);
        ASSERT_NE(atomic, nullptr);
        AtomicOwner::Get(atomic)->owner = leaf;
        ::Frame::AddChild(leaf->GetEngineFrame(), atomic->object.frame);
        leaf->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
        mWorld->AddActor(mDof);
        ::Frame::SyncDirtyList();
    }
    void Ask(int32_t mode)
    {
        mTable->mAmount = float(mode);
        mTable->mFlags |= TsMotorSkills::kResetRequested;
    }
    /// One frame of the skill, then the clock moves on; the loop result.
    int32_t Step()
    {
        const int32_t result = mTable->LoopSkill(MoveDofMSState::kName);
        Frame::SyncDirtyList();
        HbGameClock* clock = HbGameClock::Instance();
        clock->mStepSeconds = kStep;
        clock->mGameTime += int64_t(double(kStep) * double(HbPerformanceFrequency()) + 0.5);
        return result;
    }
    MoveDofMSState* Skill() { return static_cast<MoveDofMSState*>(mTable->FindSkill(MoveDofMSState::kName)); }
    Vector Position() { return *mDof->GetNode()->GetWorldPosition(); }
    int32_t StateOverEvents()
    {
        int32_t n = 0;
        for (int32_t i = 0; i < mWorld->GetQueuedCount(); ++i)
        {
            TsSendEvent* e = mWorld->GetQueuedEvent(i);
            n += e->id == kEventMapStateOver && e->sender == mDof && e->target == mDof;
        }
        return n;
    }

    hbtest::TempDir mDir;
    std::string mPath;
    MobileDof* mDof = nullptr;
    TsMotorSkills* mTable = nullptr;
};

TEST_F(MobileDofTest, SetupTakesTheParametersTheModelAndTheTravel)
{
    Build();
    EXPECT_EQ(mDof->mParameters.names[0], "SD_DOOR");
    EXPECT_EQ(mDof->mParameters.names[1], "") << "None stands for no name";
    EXPECT_EQ(mDof->mEnd.pos.x, 300.0f);
    EXPECT_FLOAT_EQ(mDof->mTravel, 300.0f);
    EXPECT_FLOAT_EQ(mDof->mOpenSpeed, 100.0f);
    EXPECT_FLOAT_EQ(mDof->mOpenAcceleration, 100.0f);
    EXPECT_FLOAT_EQ(mDof->mOpenDeceleration, -100.0f);
    EXPECT_FLOAT_EQ(mDof->mCloseSpeed, 200.0f);
    EXPECT_FLOAT_EQ(mDof->mTimeRatio, 2.0f);
    EXPECT_FLOAT_EQ(mDof->mOpenSpinRate, 5.0f);

    MobileDof other;
    EXPECT_EQ(other.Setup("NO_SUCH_MDF", "_DOOR_TDOOR"), 0);
    EXPECT_EQ(other.Setup("DOOR_MDF", ""), 0) << "a model without an open placement";
}

/// A static model: a clump whose frames after its own are the given ones (frame 1 holds a
/// small triangle), written where the identifier finds it.
void WriteStaticModel(const std::string& path, const std::vector<ClumpDescription::Frame>& frames)
{
    GeometryDescription g;
    GeometryDescription::MorphTarget target;
    target.positions = {0, 0, 0, 10, 0, 0, 0, 10, 0};
    target.sphere = {3, 3, 0, 10};
    g.numVertices = 3;
    g.triangles = {{0, 1, 2, 0}};
    g.format = kGeometryPositions;
    g.targets = {target};
    g.materials = {GeometryDescription::Material{}};
    g.listEntries = {0};
    ClumpDescription c;
    c.frames = {ClumpDescription::Frame{}};
    c.frames.insert(c.frames.end(), frames.begin(), frames.end());
    c.geometries = {g};
    ClumpDescription::Atomic atomic;
    atomic.frame = int32_t(c.frames.size()) - 1;
    c.atomics = {atomic};
    const std::vector<uint8_t> bytes = ClumpWriter::Write(c);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

TEST_F(MobileDofTest, AStaticModelIsHungUnderAFrameNodeThatMovesIt)
{
    // The leaf's frame holds the open placement: a quarter turn about the vertical.
    const std::string path = mDir / "leaf.dff";
    ClumpDescription::Frame leaf;
    leaf.parent = 0;
    leaf.rows = {0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 0};
    WriteStaticModel(path, {leaf});
    HbResourceManager* resources = HbResourceManager::Instance();
    resources->AddPath("LEAF_WO", path.c_str());
    ASSERT_EQ(mDof->Setup("DOOR_MDF", "LEAF_WO"), 1);
    W3dNode* node = mDof->GetNode();
    ASSERT_NE(HbCastTo<W3dFrame>(node), nullptr) << "the moving node is a frame node";
    const HbPtrListNode* child = node->GetChildren().GetHead();
    ASSERT_NE(child, nullptr);
    auto* model = static_cast<W3dObject*>(child->value);
    ASSERT_NE(HbCastTo<W3dObject>(model), nullptr);
    EXPECT_EQ(model->GetParent(), node);
    EXPECT_EQ(child->next, nullptr);
    EXPECT_NEAR(mDof->mEnd.right.z, 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(mDof->mTravel), 90.0f, 0.5f) << "the travel is the quarter turn";

    // Opened to its end, the frame node carries the model round with it.
    mScene->GetRoot()->AttachChild(node);
    ASSERT_EQ(mTable->AddSkill(TsCreateMotorSkill<MoveDofMSState>(mDof, Py_None)), 1);
    Frame::SyncDirtyList();
    HbGameClock::Instance()->mStepSeconds = kStep;
    Step();
    Ask(2);
    for (int frame = 0; frame < 400 && !(mTable->mFlags & TsMotorSkills::kSucceeded); ++frame)
        Step();
    EXPECT_TRUE(mTable->mFlags & TsMotorSkills::kSucceeded);
    // (The fixture's door also spins about the vertical, so the turn is the node's, not 90.)
    const Matrix* moved = Frame::GetWorldMatrix(node->GetEngineFrame());
    const Matrix* carried = Frame::GetWorldMatrix(model->GetEngineFrame());
    EXPECT_LT(moved->right.x, 0.99f) << "the frame node turned";
    EXPECT_NEAR(carried->right.x, moved->right.x, 1e-4f);
    EXPECT_NEAR(carried->right.z, moved->right.z, 1e-4f);

    // A static model of one frame has no open placement.
    MobileDof flat;
    WriteStaticModel(path, {});
    resources->AddPath("FLAT_WO", path.c_str());
    EXPECT_EQ(flat.Setup("DOOR_MDF", "FLAT_WO"), 0);
    resources->RemovePath("FLAT_WO");
    resources->RemovePath("LEAF_WO");
}

TEST_F(MobileDofTest, AnOpeningCruisesAndEndsOnItsPlacementAfterFourSeconds)
{
    Build();
    Ask(MoveDofMSState::kOpen);
    int32_t frames = 0;
    float fastest = 0.0f;
    float last = 0.0f;
    while (Step() == 1 && frames < 1000)
    {
        ++frames;
        fastest = std::fmax(fastest, Skill()->GetSpeed());
        EXPECT_GE(Position().x, last - 1e-3f) << "an opening never goes back";
        last = Position().x;
    }
    EXPECT_NEAR(fastest, 100.0f, 1e-3f);
    EXPECT_NEAR(frames * kStep, 4.0f, 0.1f);
    EXPECT_TRUE(mTable->mFlags & TsMotorSkills::kSucceeded);
    EXPECT_EQ(StateOverEvents(), 1);
    EXPECT_NEAR(Position().x, 300.0f, 1e-3f);

    // Already open: the next opening ends at once.
    ScriptWorldTest::Frame(0.0f); // delivers the queued events
    ASSERT_EQ(StateOverEvents(), 0);
    Ask(MoveDofMSState::kOpen);
    EXPECT_EQ(Step(), 0);
    EXPECT_TRUE(mTable->mFlags & TsMotorSkills::kSucceeded);
    EXPECT_EQ(StateOverEvents(), 1);
}

TEST_F(MobileDofTest, ReversingHalfWayGoesBackFromTheSamePoint)
{
    Build();
    Ask(MoveDofMSState::kOpen);
    for (int i = 0; i < 120; ++i)
        ASSERT_EQ(Step(), 1);
    const float before = Position().x;
    ASSERT_GT(before, 50.0f);
    Ask(MoveDofMSState::kClose);
    float last = before;
    int32_t frames = 0;
    while (Step() == 1 && frames < 1000)
    {
        ++frames;
        EXPECT_LE(std::fabs(Position().x - last), 200.0f * kStep + 0.01f) << "no jump at frame " << frames;
        EXPECT_LE(Position().x, last + 1e-3f);
        last = Position().x;
    }
    EXPECT_LT(frames * kStep, 2.0f) << "a part of the closing remains";
    EXPECT_NEAR(Position().x, 0.0f, 1e-3f);
    EXPECT_TRUE(mTable->mFlags & TsMotorSkills::kSucceeded);
}

TEST_F(MobileDofTest, ZeroTimesMoveAtOnceAndZeroTravelDividesNothing)
{
    MdfRecord instant;
    Write(MdfWriter::Bytes(instant));
    gOpenAt = {0.0f, 0.0f, 0.0f};
    Build();
    EXPECT_EQ(mDof->mOpenSpeed, 0.0f);
    EXPECT_EQ(mDof->mTravel, 0.0f);
    Ask(MoveDofMSState::kOpen);
    EXPECT_EQ(Step(), 0);
    EXPECT_TRUE(std::isfinite(Position().x));
    mScene->GetRoot()->RemoveChild(mDof->GetNode());

    // A turning door with zero times lands on its open placement in one frame.
    FrameObject::SetFrame(&gMarker, nullptr);
    gOpenAt = {0.0f, 0.0f, 0.0f};
    gOpenTurn = 90.0f;
    MobileDof* turning = new MobileDof();
    turning->AddRef();
    ASSERT_EQ(turning->Setup("DOOR_MDF", "_DOOR_TDOOR"), 1);
    EXPECT_NEAR(turning->mTravel, 90.0f, 1e-3f);
    TsMotorSkills* table = turning->GetMotorSkills();
    ASSERT_EQ(table->AddSkill(TsCreateMotorSkill<MoveDofMSState>(turning, Py_None)), 1);
    table->mAmount = float(MoveDofMSState::kOpen);
    table->mFlags |= TsMotorSkills::kResetRequested;
    EXPECT_EQ(table->LoopSkill(MoveDofMSState::kName), 0);
    Frame::SyncDirtyList();
    const Vector at = *turning->GetNode()->GetWorldAt();
    EXPECT_NEAR(std::fabs(at.x), 1.0f, 1e-3f);
    FrameObject::SetFrame(&gMarker, nullptr);
    turning->Release();
}

TEST_F(MobileDofTest, SpinsWrapAndOtherActorsAreRefused)
{
    MdfRecord spinning = Door();
    spinning.spinStart = 600.0f;
    Write(MdfWriter::Bytes(spinning));
    Build();
    Ask(MoveDofMSState::kSpinClosed);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(Step(), 1);
    EXPECT_NEAR(Skill()->GetSpinAngle(), 240.0f, 0.5f); // 600 degrees in one second
    EXPECT_TRUE(mTable->mFlags & TsMotorSkills::kRunning);
    Ask(7);
    EXPECT_EQ(Step(), 0);

    TsDof plain;
    MoveDofMSState skill(nullptr);
    EXPECT_EQ(skill.AttachTo(&plain), 0);
    EXPECT_EQ(skill.AttachTo(mDof), 1);
}

TEST_F(MobileDofTest, ADoorLeftForAnotherSkillClosesToItsRestAndARepeatedOrderChangesNothing)
{
    Build();
    TsActorsInstall(mWorld);
    mWorld->StartScripting();
    ASSERT_EQ(Exec("import skills\ndoor = 'door'"), "");
    mDof->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), "door"));
    mWorld->AddActor(mDof);
    auto run = [&](float* biggestStep)
    {
        float last = Position().x;
        *biggestStep = 0.0f;
        int32_t frames = 0;
        while (Step() == 1 && frames < 1000)
        {
            ++frames;
            *biggestStep = std::fmax(*biggestStep, std::fabs(Position().x - last));
            last = Position().x;
        }
        *biggestStep = std::fmax(*biggestStep, std::fabs(Position().x - last));
        return frames;
    };
    // The cruise speeds: 100 per second opening, 200 closing.
    const float openStep = 100.0f * kStep + 0.01f;
    const float closeStep = 200.0f * kStep + 0.01f;
    float biggest = 0.0f;

    // An opening ordered again after a second goes on at its pace, without a jump.
    ASSERT_EQ(Exec("skills.MoveDof(door, 2)"), "");
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(Step(), 1);
    ASSERT_EQ(Exec("skills.MoveDof(door, 2)"), "");
    const int32_t frames = run(&biggest);
    EXPECT_LE(biggest, openStep);
    EXPECT_NEAR((frames + 60) * kStep, 4.0f, 0.1f);
    EXPECT_NEAR(Position().x, 300.0f, 1e-3f);

    // Open, the door is left for another skill; closed afterwards, it is back on its rest. A
    // closing ordered again while it still speeds up, then in its cruise, goes on too: started
    // again, it would speed up anew and run past its two seconds short of its rest.
    mTable->LoopSkill(DoNothingMSState::kName);
    ASSERT_EQ(Exec("skills.MoveDof(door, 3)"), "");
    for (int i = 0; i < 60; ++i)
    {
        if (i == 15)
        {
            ASSERT_EQ(Exec("skills.MoveDof(door, 3)"), "");
        }
        ASSERT_EQ(Step(), 1);
    }
    ASSERT_EQ(Exec("skills.MoveDof(door, 3)"), "");
    const int32_t closing = run(&biggest);
    EXPECT_NEAR((closing + 60) * kStep, 2.0f, 0.1f);
    EXPECT_LE(biggest, closeStep);
    EXPECT_NEAR(Position().x, 0.0f, 1e-3f);
    EXPECT_TRUE(mTable->mFlags & TsMotorSkills::kSucceeded);

    // Modes no one names are refused; a mode word no one wrote is none.
    for (const char* mode : {"-1", "4", "2147483647"})
    {
        EXPECT_EQ(
            Exec(std::string("skills.MoveDof(door, ") + mode + ")").rfind("ValueError: MoveDof : unknown mode", 0), 0u)
            << mode;
        EXPECT_EQ(Skill()->GetMode(), MoveDofMSState::kClose) << mode;
    }
    Ask(0);
    mTable->mAmount = 3.0e9f;
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(Skill()->GetMode(), MoveDofMSState::kUnknown);
    mWorld->Hooks().fillActorToolsModule = nullptr;
    mWorld->Hooks().fillSoundModule = nullptr;
}

TEST_F(MobileDofTest, MoveDofAsksTheModeAndRestartsTheSkill)
{
    Build();
    TsActorsInstall(mWorld);
    mWorld->StartScripting();
    ASSERT_EQ(Exec("import skills\ndoor = 'door'"), "");
    mDof->BindScriptObject(PyDict_GetItemString(scripttest::MainDict(), "door"));
    mWorld->AddActor(mDof);
    EXPECT_EQ(Eval("(skills.MS_MOVE_DOF, skills.MS_ERROR_MDOF_FINISH)"), "(5971, 2)");
    EXPECT_EQ(Exec("skills.MoveDof(door, 2)"), "");
    EXPECT_TRUE(mTable->mFlags & TsMotorSkills::kResetRequested);
    EXPECT_EQ(Step(), 1);
    EXPECT_EQ(Skill()->GetMode(), MoveDofMSState::kOpen);
    EXPECT_EQ(Exec("skills.MoveDof('nobody', 2)"), "RuntimeError: MoveDof : actor has no motor skills");
    mWorld->Hooks().fillActorToolsModule = nullptr;
    mWorld->Hooks().fillSoundModule = nullptr;
}
TEST_F(MobileDofTest, AClosingLeafPushesAWalkerAheadOfItOrHoldsWhereHeHasNoRoom)
{
    // The leaf: a box 20 thick and 200 wide sliding unturned, shut at x = 100, open at 400, closing toward the
    // fixture's wall along x = 0. A figure in its way is pushed ahead of it while he has room;
    // pinned against the wall he holds it, and it closes once he steps away. He never crosses
    // the leaf, and the closing ends on its placement with its event whoever stood there.
    walkertest::Walker* walker = walkertest::MakeWalker();
    ASSERT_NE(walker, nullptr);
    W3dNode* body = walker->GetNode();
    walker->GetMoveController()->Reset(); // the level's walls
    walker->GetMoveController()->SetMode(AnimMoveCtrl::kModeWalls | AnimMoveCtrl::kModeActors);
    mWorld->AddActor(walker);
    auto placeWalker = [&](Vector at) {
        ::Frame::Translate(body->GetEngineFrame(), &at, kCombineReplace);
        ::Frame::SyncDirtyList();
    };
    auto walkerAt = [&] { return ::Frame::GetWorldMatrix(body->GetEngineFrame())->pos; };

    ASSERT_NO_FATAL_FAILURE(BuildSlidingLeaf({100, 0, 0}, {10, 200, 100, -10, 0, -100}));
    W3dNode* leaf = mDof->GetNode();

    struct Case
    {
        const char* what;
        Vector at;          ///< where he stands as the leaf starts closing
        float radius;       ///< his body's
        float endsAt;       ///< where he ends along x
        bool stepsAway;     ///< pinned: he steps out of its way after a while
        uint32_t mode = AnimMoveCtrl::kModeWalls | AnimMoveCtrl::kModeActors; ///< his state's
    } cases[] = {
        {"nobody in its way", {200, 0, 800}, 35.0f, 200.0f, false},
        {"a walker with room behind him", {200, 0, 0}, 35.0f, 90.0f - 35.0f - 0.05f, false},
        // A guard at his post: his state has no controller mode.
        {"a guard at rest with room behind him", {200, 0, 0}, 35.0f, 90.0f - 35.0f - 0.05f, false, 0},
        // Between the wall and the leaf's shut face there is 90, less than he needs.
        {"a stout walker pinned against the wall", {62, 0, 0}, 60.0f, 60.6f, true},
        {"a stout guard at rest pinned against the wall", {62, 0, 0}, 60.0f, 60.6f, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        walker->GetMoveController()->SetMode(c.mode);
        // His stance: a sphere at the waist (the set takes the frame with it).
        ::Frame* waist = ::Frame::Create();
        const Vector up = {0, 90, 0};
        ::Frame::Translate(waist, &up, kCombineReplace);
        ::Frame::AddChild(body->GetEngineFrame(), waist);
        body->GetMoveCollisionSet().SetRoot(
            W3dCollisionNode::CreateForFrame(waist, W3dCollisionNode::NewSphere(Sphere{{0, 0, 0}, c.radius}), nullptr));
        placeWalker({400, 0, 800});
        Ask(MoveDofMSState::kOpen);
        for (int f = 0; f < 1000 && Step() == 1; ++f)
        {
        }
        ASSERT_NEAR(Position().x, 400.0f, 1e-3f);
        ScriptWorldTest::Frame(0.0f); // delivers the queued events
        placeWalker(c.at);
        Ask(MoveDofMSState::kClose);
        int frames = 0;
        float last = Position().x;
        bool crossed = false;
        while (frames < 1000)
        {
            if (c.stepsAway && frames == 300)
                placeWalker({walkerAt().x, 0, 800});
            const Vector was = walkerAt();
            const int32_t result = Step();
            // His own step puts him out of whatever came over him.
            walker->GetMoveController()->PutOutOf(nullptr, nullptr);
            ::Frame::SyncDirtyList();
            EXPECT_LE(std::hypot(walkerAt().x - was.x, walkerAt().z - was.z), 200.0f * kStep + 0.5f)
                << "he jumped at frame " << frames;
            const bool facing = std::fabs(walkerAt().z) < 100.0f + c.radius;
            crossed = crossed || (facing && walkerAt().x > Position().x);
            if (facing)
            {
                EXPECT_GE(Position().x - 10.0f - walkerAt().x, c.radius - 0.01f) << "the leaf came over him at frame " << frames;
            }
            EXPECT_LE(last - Position().x, 200.0f * kStep + 0.01f) << "the leaf jumped at frame " << frames;
            EXPECT_LE(Position().x, last + 1e-3f) << "the leaf went back at frame " << frames;
            last = Position().x;
            ++frames;
            if (result != 1)
                break;
        }
        EXPECT_FALSE(crossed) << "he passed through the leaf";
        EXPECT_NEAR(walkerAt().x, c.endsAt, 0.2f);
        EXPECT_NEAR(Position().x, 100.0f, 1e-3f) << "the closing ended short";
        EXPECT_EQ(StateOverEvents(), 1);
        // Held, it closes as long after he stepped away as it had left to go.
        EXPECT_NEAR(frames * kStep, c.stepsAway ? 5.0f + 1.0f : 2.0f, c.stepsAway ? 1.0f : 0.05f);
        ScriptWorldTest::Frame(0.0f);
    }
    mWorld->RemoveActor(walker);
    body->GetMoveCollisionSet().Clear();
    leaf->GetMoveCollisionSet().Clear();
    walker->Release();
}

TEST_F(MobileDofTest, ALeafHeldByOneWalkerPushesNobodyElseThatFrame)
{
    // The leaf of the test above closes on two walkers: one with room behind him, the other
    // against the wall further along it. It pushes the first ahead of it until it reaches the
    // second, pinned, who holds it; in the frame it is held it has not moved, and neither has
    // anybody it would have pushed: the first stands where it stopped, touching its face, and
    // never farther off it than it came. Whichever of the two the world lists first.
    ASSERT_NO_FATAL_FAILURE(BuildSlidingLeaf({100, 0, 0}, {10, 200, 100, -10, 0, -100}));
    W3dNode* leaf = mDof->GetNode();
    walkertest::Walker* walkers[2] = {walkertest::MakeWalker(), walkertest::MakeWalker()};
    // The first a man, the second stout.
    const float radii[2] = {35.0f, 60.0f};
    for (walkertest::Walker* walker : walkers)
    {
        ASSERT_NE(walker, nullptr);
        const float radius = radii[walker == walkers[0] ? 0 : 1];
        walker->GetMoveController()->Reset();
        walker->GetMoveController()->SetMode(AnimMoveCtrl::kModeWalls | AnimMoveCtrl::kModeActors);
        ::Frame* waist = ::Frame::Create();
        const Vector up = {0, 90, 0};
        ::Frame::Translate(waist, &up, kCombineReplace);
        ::Frame::AddChild(walker->GetNode()->GetEngineFrame(), waist);
        walker->GetNode()->GetMoveCollisionSet().SetRoot(
            W3dCollisionNode::CreateForFrame(waist, W3dCollisionNode::NewSphere(Sphere{{0, 0, 0}, radius}), nullptr));
    }
    const auto place = [](walkertest::Walker* walker, Vector at)
    {
        ::Frame::Translate(walker->GetNode()->GetEngineFrame(), &at, kCombineReplace);
        ::Frame::SyncDirtyList();
    };
    const auto at = [](walkertest::Walker* walker) { return ::Frame::GetWorldMatrix(walker->GetNode()->GetEngineFrame())->pos; };
    for (const bool pinnedFirst : {false, true})
    {
        SCOPED_TRACE(pinnedFirst ? "the pinned walker listed first" : "the pushed walker listed first");
        walkertest::Walker* pushed = walkers[0];
        walkertest::Walker* pinned = walkers[1];
        mWorld->AddActor(walkers[pinnedFirst ? 1 : 0]);
        mWorld->AddActor(walkers[pinnedFirst ? 0 : 1]);
        place(pushed, {400, 0, 800});
        place(pinned, {400, 0, 1000});
        Ask(MoveDofMSState::kOpen);
        for (int f = 0; f < 1000 && Step() == 1; ++f)
        {
        }
        ASSERT_NEAR(Position().x, 400.0f, 1e-3f);
        ScriptWorldTest::Frame(0.0f);
        // Room behind the first; the second, 2 off the wall, holds the leaf's face at 122, short
        // of its shut place (90).
        place(pushed, {250, 0, -60});
        place(pinned, {62, 0, 60});
        Ask(MoveDofMSState::kClose);
        bool held = false;
        for (int frames = 0; frames < 200; ++frames)
        {
            const float leafWas = Position().x;
            const Vector was = at(pushed);
            ASSERT_EQ(Step(), 1) << "closed through the pinned walker at frame " << frames << " leaf " << Position().x << " pushed " << at(pushed).x << " pinned " << at(pinned).x << " " << at(pinned).z;
            const float came = leafWas - Position().x;
            const float went = was.x - at(pushed).x;
            EXPECT_LE(went, came + 0.2f) << "pushed farther than the leaf came at frame " << frames;
            EXPECT_NEAR(at(pushed).z, -60.0f, 1e-3f);
            EXPECT_GE(at(pinned).x, 60.5f) << "pushed into the wall";
            if (came == 0.0f && frames > 0)
                held = true;
            if (held)
            {
                EXPECT_LT(Position().x - 10.0f - at(pushed).x, 35.0f + 0.5f) << "left off its face at frame " << frames;
            }
        }
        EXPECT_TRUE(held);
        EXPECT_NEAR(Position().x - 10.0f, 62.0f + 60.0f, 4.0f) << "held by the pinned walker";
        // He steps away: it closes.
        place(pinned, {62, 0, 800});
        for (int f = 0; f < 1000 && Step() == 1; ++f)
        {
        }
        EXPECT_NEAR(Position().x, 100.0f, 1e-3f);
        ScriptWorldTest::Frame(0.0f);
        mWorld->RemoveActor(walkers[0]);
        mWorld->RemoveActor(walkers[1]);
    }
    for (walkertest::Walker* walker : walkers)
    {
        walker->GetNode()->GetMoveCollisionSet().Clear();
        walker->Release();
    }
    leaf->GetMoveCollisionSet().Clear();
}

TEST_F(MobileDofTest, ALeafSlidingAlongZNeverPutsAWalkerRoundItsEnd)
{
    // The leaf: a box 200 wide and 20 thick sliding unturned along z, shut at z = 100, open at
    // 400. A walker whose body its end overlaps by 2 is met by its corner: stepping aside round
    // the end would be shortest, but a leaf only pushes ahead of it, and ahead he would go
    // further than it came, so it holds until he steps away.
    gOpenAt = {0.0f, 0.0f, 300.0f};
    walkertest::Walker* walker = walkertest::MakeWalker();
    ASSERT_NE(walker, nullptr);
    W3dNode* body = walker->GetNode();
    walker->GetMoveController()->Reset();
    walker->GetMoveController()->SetMode(AnimMoveCtrl::kModeWalls | AnimMoveCtrl::kModeActors);
    mWorld->AddActor(walker);
    ::Frame* waist = ::Frame::Create();
    const Vector up = {0, 90, 0};
    ::Frame::Translate(waist, &up, kCombineReplace);
    ::Frame::AddChild(body->GetEngineFrame(), waist);
    body->GetMoveCollisionSet().SetRoot(
        W3dCollisionNode::CreateForFrame(waist, W3dCollisionNode::NewSphere(Sphere{{0, 0, 0}, 35.0f}), nullptr));
    auto placeWalker = [&](Vector at) {
        ::Frame::Translate(body->GetEngineFrame(), &at, kCombineReplace);
        ::Frame::SyncDirtyList();
    };
    auto walkerAt = [&] { return ::Frame::GetWorldMatrix(body->GetEngineFrame())->pos; };

    ASSERT_NO_FATAL_FAILURE(BuildSlidingLeaf({0, 0, 100}, {100, 200, 10, -100, 0, -10}));
    W3dNode* leaf = mDof->GetNode();

    placeWalker({800, 0, 400});
    Ask(MoveDofMSState::kOpen);
    for (int f = 0; f < 1000 && Step() == 1; ++f)
    {
    }
    ASSERT_NEAR(Position().z, 400.0f, 1e-3f);
    ScriptWorldTest::Frame(0.0f);
    placeWalker({133, 0, 250});
    Ask(MoveDofMSState::kClose);
    int frames = 0;
    for (int32_t result = 1; result == 1 && frames < 1000; ++frames)
    {
        if (frames == 120)
            placeWalker({800, 0, 250});
        result = Step();
        walker->GetMoveController()->PutOutOf(nullptr, nullptr);
        ::Frame::SyncDirtyList();
        if (frames >= 120)
            continue;
        if (frames == 119)
        {
            EXPECT_GT(Position().z, 260.0f) << "it went on past him";
        }
        EXPECT_NEAR(walkerAt().x, 133.0f, 1e-3f) << "put out round the leaf's end at frame " << frames;
        EXPECT_NEAR(walkerAt().z, 250.0f, 1e-3f) << "moved at frame " << frames;
        const float corner = std::hypot(walkerAt().x - 100.0f, std::max(Position().z - 10.0f - walkerAt().z, 0.0f));
        EXPECT_GE(corner, 35.0f - 0.01f) << "the leaf came over him at frame " << frames;
    }
    EXPECT_NEAR(Position().z, 100.0f, 1e-3f) << "the closing ended short";
    EXPECT_EQ(StateOverEvents(), 1);
    ScriptWorldTest::Frame(0.0f);
    mWorld->RemoveActor(walker);
    body->GetMoveCollisionSet().Clear();
    leaf->GetMoveCollisionSet().Clear();
    walker->Release();
}

} // namespace
} // namespace scriptworldtest
