// The sound tests' fixture.
#include "tsfmod_fixture.h"

#include "fmod3testhooks.h"
#include "frame.h"
#include "hbclock.h"
#include "hbdatamanager.h"
#include "hbpack.h"
#include "hbresource.h"
#include "matrix.h"
#include "tsfmod.h"
#include "w3dcamera.h"
#include "wrenderer.h"

#include <cmath>
#include <sstream>

namespace soundtest
{

// The order matters: the tone files are written before they are declared, and descriptions and
// paths are in place before the sound system starts.
void SoundTest::SetUp()
{
    ScriptWorldTest::SetUp();
    fmod3test::Reset();
    fmod3test::SetUpdateStep(0.1);
    using fmod3test::ToneFormat;
    ASSERT_TRUE(fmod3test::WriteTone(mDirectory + "/hit.wav", ToneFormat::Wav16, 22050, 1, 0.3, 660.0));
    ASSERT_TRUE(fmod3test::WriteTone(mDirectory + "/loop.wav", ToneFormat::Wav16, 22050, 1, 0.3, 550.0));
    ASSERT_TRUE(fmod3test::WriteTone(mDirectory + "/hum.wav", ToneFormat::Wav16, 48000, 1, 1.0, 220.0));
    ASSERT_TRUE(fmod3test::WriteTone(mDirectory + "/music.wav", ToneFormat::Wav16, 44100, 2, 0.5, 440.0));
    ASSERT_EQ(HbDataManager::Create(), 1);
    // A description goes by the sound's name without the ending its resource identifier has:
    // SD_LOOP describes SD_LOOP_S2DSB.
    Describe("SD_LOOP", {}, {}, {{"LOOP_MODE", "NORMAL"}});
    Describe("SD_HUM", {{"3D_MIN_DIST", 100.0f}, {"3D_MAX_DIST", 100000.0f}}, {}, {{"LOOP_MODE", "NORMAL"}});
    Declare("SD_HIT_S2DSB", "hit.wav");
    Declare("SD_LOOP_S2DSB", "loop.wav");
    Declare("SD_HUM_S3DSB", "hum.wav");
    Declare("Z_MUSIC_STDSB", "music.wav");
    HbRealClock::Instance()->mCurrentTime = 1000000;
    ASSERT_EQ(TsFModStart(), 0);
}

void SoundTest::TearDown()
{
    if (mCamera)
    {
        // The renderer lets go of the camera before the fixture drops its reference.
        WRenderer::Instance()->SetCamera(nullptr);
        mCamera->Release();
        mCamera = nullptr;
    }
    TsFModClose();
    HbResourceManager* manager = HbResourceManager::Instance();
    // An identifier declared twice has two paths and stands twice in the list. The inner loop
    // removes every path at the first, and the second finds none left.
    for (const std::string& id : mDeclared)
        while (manager->GetPathCount(id.c_str()) > 0)
            manager->RemovePath(id.c_str());
    mDeclared.clear();
    HbPackSet* set = HbPackSet::Instance();
    while (set->GetMountedCount() > 0)
        set->Unmount(nullptr);
    set->SetEnabled(0);
    set->SetDiskFallback(0);
    HbDataManager::Destroy();
    fmod3test::Reset();
    // The settings outlive a test, so they go back to their defaults here.
    TsFModGetSoundSettings() = TsFModSoundSettings();
    ScriptWorldTest::TearDown();
}

// Moves the real clock, not the game clock, and then runs one update. Zero seconds gives an update
// with time standing still.
void SoundTest::Tick(double seconds)
{
    HbRealClock::Instance()->mCurrentTime +=
        static_cast<int64_t>(seconds * static_cast<double>(HbPerformanceFrequency()));
    TsFModUpdate();
}

// Takes a file in the test's directory, where DeclareEntry takes the path as it stands. Both note
// the identifier so that TearDown can remove it.
void SoundTest::Declare(const char* identifier, const char* file)
{
    DeclareEntry(identifier, (mDirectory + "/" + file).c_str());
}

void SoundTest::DeclareEntry(const char* identifier, const char* entry)
{
    HbResourceManager::Instance()->AddPath(identifier, entry);
    mDeclared.push_back(identifier);
}

// Creates the SOUNDS container on first use. Each call attaches a new child and does not look for
// one of the same name.
void SoundTest::Describe(const char* name, std::vector<std::pair<const char*, float>> reals,
                         std::vector<std::pair<const char*, int>> integers,
                         std::vector<std::pair<const char*, const char*>> strings)
{
    TDataManagerContainer* root = HbDataManager::Root();
    TDataManagerContainer* sounds = root->FindContainer("SOUNDS");
    if (!sounds)
    {
        sounds = new TDataManagerContainer("SOUNDS");
        root->AttachChild(sounds);
    }
    auto* child = new TDataManagerContainer(name);
    for (const auto& [key, value] : reals)
        child->SetReal(key, value);
    for (const auto& [key, value] : integers)
        child->SetInteger(key, value);
    for (const auto& [key, value] : strings)
        child->SetString(key, value);
    sounds->AttachChild(child);
}

// The sound system is closed first because loopback is chosen before it starts. Must come before
// View, which needs the camera made here; a second call keeps that camera.
void SoundTest::Listen()
{
    TsFModClose();
    fmod3test::UseLoopback(true);
    ASSERT_EQ(TsFModStart(), 0);
    if (!mCamera)
    {
        mCamera = W3dCamera::Create();
        ASSERT_NE(mCamera, nullptr);
        mCamera->AddRef();
        WRenderer::Instance()->SetCamera(mCamera);
    }
}

// Places the camera so that the point lies distance ahead of it and distance * across to the side,
// positive to the right of the screen. With distance 100 and across 1 the point is 100 ahead and
// 100 to the right, at 45 degrees. The rotation comes first, as the offsets are taken along the
// turned rows.
void SoundTest::View(const Vector& point, float heading, float across, float distance)
{
    ASSERT_NE(mCamera, nullptr) << "Listen first";
    ::Frame* frame = mCamera->GetEngineFrame();
    const Vector axis = {0.0f, 1.0f, 0.0f};
    ::Frame::Rotate(frame, &axis, heading, kCombineReplace);
    const Matrix* world = ::Frame::GetWorldMatrix(frame);
    // The camera's right row points to the screen's left.
    Vector at = point;
    for (int i = 0; i < 3; ++i)
        (&at.x)[i] -= (&world->at.x)[i] * distance - (&world->right.x)[i] * distance * across;
    ::Frame::Translate(frame, &at, kCombinePostConcat);
    ::Frame::SyncDirtyList();
}

// Returns the root mean square level of the left and right channels for a single update. The first
// TakeRendered throws away what earlier updates left behind. Samples alternate left and right, and
// an update that rendered nothing gives zeros instead of dividing by zero.
std::pair<double, double> SoundTest::HearOneUpdate()
{
    fmod3test::TakeRendered();
    Tick(0.0);
    const std::vector<float> frames = fmod3test::TakeRendered();
    double sums[2] = {0.0, 0.0};
    const size_t n = frames.size() / 2;
    for (size_t i = 0; i < n; ++i)
        for (int side = 0; side < 2; ++side)
            sums[side] += double(frames[i * 2 + size_t(side)]) * frames[i * 2 + size_t(side)];
    return n ? std::pair<double, double>(std::sqrt(sums[0] / double(n)), std::sqrt(sums[1] / double(n)))
             : std::pair<double, double>(0.0, 0.0);
}

std::string SoundTest::HeardOn(const std::pair<double, double>& heard, float side)
{
    const double loud = side < 0.0f ? heard.first : heard.second, quiet = side < 0.0f ? heard.second : heard.first;
    if (loud > 0.005 && loud > 1.5 * quiet)
        return "";
    std::ostringstream out;
    out << "left " << heard.first << " right " << heard.second << ", not heard on the "
        << (side < 0.0f ? "left" : "right");
    return out.str();
}

// Disk fallback stays on so that the tone files outside the packs can still be found. A failed
// mount ends only this function, not the test that called it.
void SoundTest::MountPacks(const std::vector<std::string>& names)
{
    HbPackSet* set = HbPackSet::Instance();
    set->SetEnabled(1);
    set->SetDiskFallback(1);
    for (const std::string& name : names)
        ASSERT_EQ(set->Mount(name.c_str()), 1) << name;
}

} // namespace soundtest
