// The script module "sound" as the script world builds it: PlaySound with a vertex and with
// None, GetSoundLength and its errors, SetSoundFade, and actors whose queued events make their
// scripts play 3D sounds where the actors stand.
#include "tsfmod_fixture.h"

#include "fmod3.h"
#include "fmod3testhooks.h"
#include "hbresource.h"
#include "scripteventid.h"
#include "tsactorlayer.h"
#include "tsfmod.h"
#include "tssendevent.h"
#include "tssoundmodule.h"

#include <fstream>

namespace scriptworldtest
{
namespace
{

// Each test starts with a running script world in which the name "sound" is already bound, so the
// script lines below use the module without importing it.
class SoundModule : public soundtest::SoundTest
{
protected:
    // The order counts: the base class comes first because mWorld is used right after it, the
    // actor layer is installed before scripting starts, and the import needs running scripts.
    void SetUp() override
    {
        SoundTest::SetUp();
        TsActorsInstall(mWorld);
        mWorld->StartScripting();
        ASSERT_EQ(Exec("import sound"), "");
    }

    void TearDown() override
    {
        // The hooks are cleared while mWorld is still there, so this comes before the base class's
        // own TearDown.
        mWorld->Hooks().fillSoundModule = nullptr;
        mWorld->Hooks().fillActorToolsModule = nullptr;
        SoundTest::TearDown();
    }
};

TEST_F(SoundModule, TheWorldFillsTheModuleAndStopsChannelsThroughTheActorLayer)
{
    // A module's dictionary keeps insertion order, so this checks the order of the three functions
    // as well as their names.
    EXPECT_EQ(Eval("[k for k in vars(sound) if not k.startswith('__')]"),
              "['PlaySound', 'GetSoundLength', 'SetSoundFade']");
    // An ASSERT, because the hook is called two lines below and a null one must end the test
    // first.
    ASSERT_NE(mWorld->Hooks().stopAllSoundChannels, nullptr);
    TsFModStartSound("SD_LOOP_S2DSB");
    mWorld->Hooks().stopAllSoundChannels();
    EXPECT_EQ(TsFModGetLiveCount(), 0);
    EXPECT_EQ(TsSoundModuleInit(nullptr), 1) << "no dictionary";
}

TEST_F(SoundModule, PlaySoundPlacesTheSoundAtAVertexOnly)
{
    // The log is switched on before the first sound, so that every placing call of this test is in
    // it.
    fmod3test::EnableCallLog(true);
    EXPECT_EQ(Eval("sound.PlaySound('SD_HUM_S3DSB', vertex(1, 2.5, -3))"), "None");
    EXPECT_EQ(Eval("sound.PlaySound('SD_HIT_S2DSB', None)"), "None");
    EXPECT_EQ(Eval("sound.PlaySound('SD_HIT_S2DSB', (4, 5, 6))"), "None") << "not a vertex: no position";
    EXPECT_EQ(Eval("sound.PlaySound('SD_NOPE_S2DSB', None)"), "None");
    // Four calls leave three channels: the tuple still plays, only without a position, and the
    // unknown name plays nothing yet raises no error.
    EXPECT_EQ(TsFModGetLiveCount(), 3);
    // Only the call with a vertex may place its channel. The size is asserted before placed[0] is
    // read.
    std::vector<std::string> placed = fmod3test::CallArgs("FSOUND_3D_SetAttributes");
    ASSERT_EQ(placed.size(), 1u);
    // In the sound library's space, z the other way.
    EXPECT_EQ(placed[0], std::to_string(TsFModGetChannel(0)->mFmodChannel) + ", (1, 2.5, 3), null");

    // None has to be passed explicitly: leaving out the second argument is a TypeError.
    EXPECT_NE(Exec("sound.PlaySound('SD_HIT_S2DSB')").find("TypeError"), std::string::npos);
}

TEST_F(SoundModule, GetSoundLengthMeasuresSamplesAndUnplayedStreams)
{
    struct Case
    {
        const char* expression;
        const char* result;
    } cases[] = {
        {"round(sound.GetSoundLength('SD_HIT_S2DSB'), 3)", "0.3"},
        {"round(sound.GetSoundLength('SD_HUM_S3DSB'), 3)", "1.0"},
        {"round(sound.GetSoundLength('Z_MUSIC_STDSB'), 3)", "0.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.result) << c.expression;
    // Held for the call only.
    EXPECT_EQ(HbResourceManager::Instance()->FindRecord("Z_MUSIC_STDSB")->object.IsValid(), 0);
    // Measuring the stream's length must not leave it open.
    EXPECT_EQ(fmod3test::LiveStreams(), 0);

    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the resource is declared and read.
    std::ofstream(mDirectory + "/noise.bin") << "not a sound at all";
    Declare("Z_NOISE_STDSB", "noise.bin");
    // The two failures have different messages: a name that was never declared, and a declared
    // file whose content has no length to measure.
    std::string missing = Exec("sound.GetSoundLength('SD_NOPE_S2DSB')");
    EXPECT_NE(missing.find("Unable to get resource sound buffer ( Ressource may be undefined ! )"), std::string::npos)
        << missing;
    std::string unreadable = Exec("sound.GetSoundLength('Z_NOISE_STDSB')");
    EXPECT_NE(unreadable.find("Unable to get sound buffer length for resource"), std::string::npos) << unreadable;
}

TEST_F(SoundModule, SetSoundFadeFadesOrStopsTheFirstChannelOfThatSound)
{
    int32_t slot = TsFModStartSound("SD_LOOP_S2DSB");
    // The second number is the target volume. With a last argument of 0.0 it is reached on the
    // next tick, even one of no time: 0.5 of FMOD's full 255 is 127.5, read back as 127.
    ASSERT_EQ(Exec("sound.SetSoundFade('SD_LOOP_S2DSB', 1.0, 0.5, 0.0)"), "");
    Tick(0.0);
    EXPECT_EQ(FSOUND_GetVolume(TsFModGetChannel(slot)->mFmodChannel), 127);
    // A sound that is not playing is passed over without a script error.
    ASSERT_EQ(Exec("sound.SetSoundFade('SD_NOPE_S2DSB', 1.0, 0.0, 1.0)"), "");
    // The 5.0 does not delay the stop: with a target of 0 the slot is empty after a tick of no
    // time.
    ASSERT_EQ(Exec("sound.SetSoundFade('SD_LOOP_S2DSB', 1.0, 0.0, 5.0)"), "");
    Tick(0.0);
    EXPECT_EQ(TsFModGetChannel(slot), nullptr) << "a target of 0 stops at once";
    EXPECT_NE(Exec("sound.SetSoundFade('SD_LOOP_S2DSB', 1.0)").find("TypeError"), std::string::npos);
}

TEST_F(SoundModule, QueuedEventsMakeScriptsPlaySoundsWhereTheirActorsStand)
{
    FakeActor* guard = Listed("guard", {100.0f, 0.0f, 50.0f});
    FakeActor* sentry = Listed("sentry", {-40.0f, 10.0f, 0.0f});
    // shout returns a function that remembers its own name, so both actors share one definition
    // but look up different vertices. It takes *args because it needs nothing from the event.
    ASSERT_EQ(Exec("where = {'guard': vertex(100, 0, 50), 'sentry': vertex(-40, 10, 0)}\n"
                   "def shout(name):\n"
                   "    def f(*args):\n"
                   "        sound.PlaySound('SD_HUM_S3DSB', where[name])\n"
                   "    return f\n"),
              "");
    Register(guard, kEventHit, "shout('guard')", 0.0f);
    Register(sentry, kEventHit, "shout('sentry')", 0.0f);
    // Each actor is the target once, with the other as sender. The events are only queued here;
    // the sounds start in the Frame call below.
    for (FakeActor* target : {guard, sentry})
    {
        TsSendEvent event;
        event.id = kEventHit;
        event.sender = target == guard ? sentry : guard;
        event.target = target;
        event.value = 1.0f;
        mWorld->QueueEvent(event);
    }
    fmod3test::EnableCallLog(true);
    Frame(0.02f);
    EXPECT_EQ(TsFModGetLiveCount(), 2) << LogText();
    std::vector<std::string> placed = fmod3test::CallArgs("FSOUND_3D_SetAttributes");
    ASSERT_EQ(placed.size(), 2u);
    std::vector<std::string> positions;
    // The text before the bracket is the channel number, which this test does not fix, so only the
    // position and what follows are kept.
    for (const std::string& args : placed)
        positions.push_back(args.substr(args.find('(')));
    // Sorting makes the check independent of which event is delivered first. As text, "(-40" comes
    // before "(100".
    std::sort(positions.begin(), positions.end());
    EXPECT_EQ(positions, (std::vector<std::string>{"(-40, 10, 0), null", "(100, 0, -50), null"}));
}

} // namespace
} // namespace scriptworldtest
