// Our FMOD 3 layer on OpenAL's null output and loopback device: start-up faults, samples
// loaded whole and from a byte range, channels and their timeline, streams with pending and
// failed opens, panning read back from a loopback render, the call log, and a sweep of
// mutated WAV files.
#include "fmod3.h"
#include "fmod3testhooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using fmod3test::ToneFormat;

// Returns the whole file unchanged, since binary mode keeps line-end bytes as they are. A file
// that cannot be opened gives an empty vector, not an error, so callers that depend on the
// contents check the size or what is made from them.
std::vector<char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file instead of appending, so a shorter write leaves no tail of the longer one
// before it. The stream closes on return, which flushes the bytes before the sound layer opens the
// path.
void WriteBytes(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Fixture shared by the tests below: a private directory holding a known half-second tone, a
// closed layer with its hooks reset, and a fixed update step. It leaves opening the layer to each
// test, because several hooks have to be set before Init().
class Fmod3Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hooks are free functions without a fixture object behind them, so they are reset at
        // both ends of a test to keep one test's faults, loopback choice or step out of the next.
        fmod3test::Reset();
        // The process id keeps test processes that run side by side from deleting or overwriting
        // each other's files.
        mDir = fs::path(::testing::TempDir()) / ("fmod3_" + std::to_string(getpid()));
        fs::create_directories(mDir);
        // Half a second of 440 Hz, mono: 24000 frames at 48 kHz.
        ASSERT_TRUE(fmod3test::WriteTone(Path("tone.wav"), ToneFormat::Wav16, 48000, 1, 0.5, 440.0));
        // Sound time advances by this step at each FSOUND_Update, not by the clock, so the tests
        // need no sleeping. The 0.5 s tone therefore lasts exactly five updates.
        fmod3test::SetUpdateStep(0.1);
    }

    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT has cut the test body short, so samples and
        // streams left behind by such a test are dealt with here.
        FSOUND_Close();
        fmod3test::Reset();
        // The overload taking an error code reports a failed removal through it where the other
        // would throw, so leftover files do not fail a test that passed.
        std::error_code ignored;
        fs::remove_all(mDir, ignored);
    }

    std::string Path(const char* name) const { return (mDir / name).string(); }

    // ASSERT returns from this helper only, not from the test that called it: after a failed
    // Init() the test is marked as failed but still runs on.
    void Init() { ASSERT_NE(FSOUND_Init(48000, 32, 0), 0); }

    // Offset 0 and length 0 ask for the whole file. The result may be null, and some tests count
    // on that, so nothing is asserted here.
    FSOUND_SAMPLE* Load(unsigned int mode = FSOUND_HW2D)
    {
        return FSOUND_Sample_Load(FSOUND_FREE, Path("tone.wav").c_str(), mode, 0, 0);
    }

    // Advances sound time by n steps; at the default step Updates(4) is 0.4 s.
    void Updates(int n)
    {
        for (int i = 0; i < n; ++i)
            FSOUND_Update();
    }

    fs::path mDir;
};

TEST_F(Fmod3Test, StartUpReportsVersionAndRefusesFaultsAndSecondInit)
{
    EXPECT_FLOAT_EQ(FSOUND_GetVersion(), 3.73f);
    // Nothing switches this fault off again, so it has to be spent by the refused calls below
    // before Init() can succeed. The second of them asks for zero channels.
    fmod3test::FailInit(true);
    EXPECT_EQ(FSOUND_Init(48000, 32, 0), 0);
    EXPECT_EQ(FSOUND_Init(48000, 0, 0), 0);
    Init();
    EXPECT_EQ(FSOUND_Init(48000, 32, 0), 0) << "already open";
    FSOUND_Close();
    // Everything answers its failure value once closed.
    EXPECT_EQ(Load(), nullptr);
    EXPECT_EQ(FSOUND_IsPlaying(0), 0);
}

// A machine with no sound device must still start the game: the layer opens, loads and plays
// silently, and its sounds end on the timeline as they would aloud. The failed probe's library
// messages stay off the error stream; the run is told once, in one line, that it plays silently.
TEST_F(Fmod3Test, WithoutASoundDeviceTheLayerOpensAndPlaysSilently)
{
    fmod3test::NoOutputDevice(true);
    // Capturing starts before the first Init() and spans two of them, so the exact comparison
    // below proves both that the notice is not repeated and that nothing else was printed.
    testing::internal::CaptureStderr();
    Init();
    FSOUND_Close();
    Init();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No sound device could be opened: the game plays silently.\n");
    FSOUND_SAMPLE* sample = Load();
    ASSERT_NE(sample, nullptr);
    const int channel = FSOUND_PlaySound(FSOUND_FREE, sample);
    ASSERT_GE(channel, 0);
    // 0.4 s of the 0.5 s tone: still on. Two more updates make 0.6 s, past its end, even though no
    // device is consuming the samples.
    Updates(4);
    EXPECT_NE(FSOUND_IsPlaying(channel), 0);
    Updates(2);
    EXPECT_EQ(FSOUND_IsPlaying(channel), 0);
    // Silent playing keeps time only: it leaves no rendered frames to collect.
    EXPECT_TRUE(fmod3test::TakeRendered().empty());
    FSOUND_Close();
    // The silent layer can be closed and opened again after it has played something.
    Init();
}

TEST_F(Fmod3Test, SampleLoadsWholeAndFromAByteRangeOfALargerFile)
{
    Init();
    FSOUND_SAMPLE* whole = Load();
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(FSOUND_Sample_GetLength(whole), 24000u);
    int freq = 0, vol = 0;
    // The last two out-parameters are null because only the frequency and volume are wanted; the
    // call must accept that and still report success.
    ASSERT_NE(FSOUND_Sample_GetDefaults(whole, &freq, &vol, nullptr, nullptr), 0);
    EXPECT_EQ(freq, 48000);
    EXPECT_EQ(vol, 255);

    // The WAV between 1000 bytes before and 500 after, as inside a pack archive.
    std::vector<char> wav = ReadBytes(Path("tone.wav"));
    // The filler on both sides is plain letters, so the pack only reads as a WAV when the offset
    // and length are honoured.
    std::vector<char> pack(1000, 'x');
    pack.insert(pack.end(), wav.begin(), wav.end());
    pack.insert(pack.end(), 500, 'y');
    WriteBytes(Path("pack.bin"), pack);
    const int size = static_cast<int>(wav.size());
    FSOUND_SAMPLE* ranged = FSOUND_Sample_Load(FSOUND_FREE, Path("pack.bin").c_str(), FSOUND_HW3D, 1000, size);
    ASSERT_NE(ranged, nullptr);
    EXPECT_EQ(FSOUND_Sample_GetLength(ranged), 24000u);

    // Ranges that must be refused. The pack is 1000 + size + 500 bytes long, so offset 1000 with
    // length size + 501 runs one byte over, and offset size + 1500 is exactly the end of the file,
    // where not even one byte is left.
    struct Bad
    {
        const char* file;
        int offset, length;
    } bad[] = {
        {"pack.bin", 0, 0},             // the whole file is no sound
        {"pack.bin", 1000, size + 501}, // passes the end
        {"pack.bin", size + 1500, 1},   // starts past the end
        {"pack.bin", -1, 10},           // negative
        {"missing.wav", 0, 0},          // no file
    };
    for (const Bad& b : bad)
        EXPECT_EQ(FSOUND_Sample_Load(FSOUND_FREE, Path(b.file).c_str(), FSOUND_HW2D, b.offset, b.length), nullptr)
            << b.file << " " << b.offset << " " << b.length;
    // The file is present and loaded earlier, so this refusal can only come from the hook.
    fmod3test::FailOpens(true);
    EXPECT_EQ(Load(), nullptr);
    // Just the whole and the ranged sample are alive: none of the refused loads left an object
    // behind.
    EXPECT_EQ(fmod3test::LiveSamples(), 2);
}

TEST_F(Fmod3Test, OggVorbisDecodes)
{
    ASSERT_TRUE(fmod3test::WriteTone(Path("tone.ogg"), ToneFormat::OggVorbis, 44100, 2, 0.25, 330.0));
    Init();
    FSOUND_SAMPLE* sample = FSOUND_Sample_Load(FSOUND_FREE, Path("tone.ogg").c_str(), FSOUND_HW2D, 0, 0);
    ASSERT_NE(sample, nullptr);
    // Length is counted in frames, not in single values: 44100 * 0.25 = 11025 for this stereo
    // file, where counting both sides would give 22050.
    EXPECT_NEAR(static_cast<double>(FSOUND_Sample_GetLength(sample)), 44100 * 0.25, 2.0);
}

TEST_F(Fmod3Test, AnOggStreamOfUntoldLengthIsMeasuredAndLoops)
{
    // Cut short by one byte, the last page is gone: the decoder cannot tell the length.
    ASSERT_TRUE(fmod3test::WriteTone(Path("whole.ogg"), ToneFormat::OggVorbis, 44100, 1, 4.0, 330.0));
    std::string bytes;
    {
        std::ifstream in(Path("whole.ogg"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Keeps size() - 1 below from wrapping round to a huge length if the tone came out empty.
    ASSERT_GT(bytes.size(), 1u);
    {
        // The inner scope closes the file, and so flushes it, before the stream is opened from it.
        std::ofstream out(Path("cut.ogg"), std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size() - 1));
    }
    Init();
    FSOUND_STREAM* stream = FSOUND_Stream_Open(Path("cut.ogg").c_str(), FSOUND_HW2D, 0, 0);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(FSOUND_Stream_GetOpenState(stream), 0);
    const int ms = FSOUND_Stream_GetLengthMs(stream);
    EXPECT_GT(ms, 0);
    EXPECT_LE(ms, 4000) << "what decodes, never the untold count";
    // The loop bit is added to the current mode so that the stream's other mode bits survive the
    // call.
    ASSERT_NE(FSOUND_Stream_SetMode(stream, FSOUND_Stream_GetMode(stream) | FSOUND_LOOP_NORMAL), 0);
    const int channel = FSOUND_Stream_Play(FSOUND_FREE, stream);
    ASSERT_GE(channel, 0);
    Updates(45); // 4.5 s, past its length: the loop comes round
    EXPECT_NE(FSOUND_IsPlaying(channel), 0);
    EXPECT_NE(FSOUND_Stream_Close(stream), 0);
}

TEST_F(Fmod3Test, ThirtyTwoChannelsThenNoneAndAStoppedOneIsReused)
{
    Init();
    FSOUND_SAMPLE* sample = Load();
    ASSERT_NE(sample, nullptr);
    // A fresh layer hands out channels in order from 0, and the 32 requested in Init() is the
    // limit: the next play gets -1.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(FSOUND_PlaySound(FSOUND_FREE, sample), i);
    EXPECT_EQ(FSOUND_PlaySound(FSOUND_FREE, sample), -1);
    // Stopped in the order 7, 3, so that handing freed channels out first come, first served would
    // give 7 first. The expected 3 shows that the search goes by channel number.
    EXPECT_NE(FSOUND_StopSound(7), 0);
    EXPECT_NE(FSOUND_StopSound(3), 0);
    EXPECT_EQ(FSOUND_IsPlaying(7), 0);
    // Free channels are handed out in turn after the last one given (31): 3, then 7.
    EXPECT_EQ(FSOUND_PlaySound(FSOUND_FREE, sample), 3);
    EXPECT_EQ(FSOUND_PlaySound(FSOUND_FREE, sample), 7);
    EXPECT_EQ(FSOUND_PlaySound(FSOUND_FREE, sample), -1);
    // The last channel given was 7, so the search begins at 8 and meets 9 before it wraps round to
    // 2. Always taking the lowest free channel would give 2.
    EXPECT_NE(FSOUND_StopSound(2), 0);
    EXPECT_NE(FSOUND_StopSound(9), 0);
    EXPECT_EQ(FSOUND_PlaySound(FSOUND_FREE, sample), 9) << "the search goes on after 7";
    // Channel 2 is still free here, so the -1 is due to the null sample and not to a full set of
    // channels.
    EXPECT_EQ(FSOUND_PlaySound(FSOUND_FREE, nullptr), -1);
    // Freeing the sample stops its channels.
    FSOUND_Sample_Free(sample);
    EXPECT_EQ(fmod3test::PlayingChannels(), 0);
    // All channels are free again after the sample was freed, so only the hook can cause this
    // refusal.
    fmod3test::NoFreeChannel(true);
    EXPECT_EQ(FSOUND_PlaySound(FSOUND_FREE, Load()), -1);
}

TEST_F(Fmod3Test, ChannelsEndAfterTheirLengthOfUpdateTimeUnlessTheyLoop)
{
    Init();
    FSOUND_SAMPLE* sample = Load();
    int once = FSOUND_PlaySound(FSOUND_FREE, sample);
    EXPECT_EQ(FSOUND_GetLoopMode(once), FSOUND_LOOP_OFF);
    // The sample's mode is changed between plays to get three channels with different loop modes
    // from one sample. Each channel takes the mode in force when it starts.
    ASSERT_NE(FSOUND_Sample_SetMode(sample, FSOUND_LOOP_NORMAL), 0);
    int looped = FSOUND_PlaySound(FSOUND_FREE, sample);
    ASSERT_NE(FSOUND_Sample_SetMode(sample, FSOUND_LOOP_BIDI), 0);
    int pingPong = FSOUND_PlaySound(FSOUND_FREE, sample);
    // The sample is in ping-pong mode by now, yet this channel still reports the plain loop it
    // began with: a later mode change does not reach channels already playing.
    EXPECT_EQ(FSOUND_GetLoopMode(looped), FSOUND_LOOP_NORMAL);
    EXPECT_EQ(FSOUND_GetLoopMode(pingPong), FSOUND_LOOP_BIDI);

    Updates(4); // 0.4 s of a 0.5 s sound
    EXPECT_NE(FSOUND_IsPlaying(once), 0);
    // The fifth update brings the time to exactly 0.5 s, and reaching the length already counts as
    // the end.
    Updates(1);
    EXPECT_EQ(FSOUND_IsPlaying(once), 0);
    EXPECT_EQ(FSOUND_GetLoopMode(once), 0u);
    EXPECT_NE(FSOUND_IsPlaying(looped), 0);
    EXPECT_NE(FSOUND_IsPlaying(pingPong), 0);
    Updates(2); // 0.7 s: the plain loop starts over, the ping-pong runs back
    // At 0.7 s both are 0.2 s past the end. The plain loop is at 0.2 s, frame 9600; the ping-pong
    // is 0.5 - 0.2 = 0.3 s in, frame 14400. One frame of slack covers rounding in the summed
    // steps.
    EXPECT_NEAR(fmod3test::ChannelPosition(looped), 0.2 * 48000, 1.0);
    EXPECT_NEAR(fmod3test::ChannelPosition(pingPong), 0.3 * 48000, 1.0);
    Updates(20);
    EXPECT_NE(FSOUND_IsPlaying(looped), 0);
}

TEST_F(Fmod3Test, VolumeIsClampedToAByte)
{
    Init();
    int channel = FSOUND_PlaySound(FSOUND_FREE, Load());
    EXPECT_EQ(FSOUND_GetVolume(channel), 255);
    // Pairs of the volume set and the volume read back. The set call succeeds even when the value
    // is out of range; it is clamped, not refused.
    const int cases[][2] = {{128, 128}, {300, 255}, {-5, 0}, {0, 0}};
    for (const auto& c : cases)
    {
        ASSERT_NE(FSOUND_SetVolume(channel, c[0]), 0);
        EXPECT_EQ(FSOUND_GetVolume(channel), c[1]) << c[0];
    }
    // Setting a volume on an idle channel fails and reading it gives 0, so a 0 from GetVolume
    // alone does not tell a muted channel from an idle one.
    EXPECT_EQ(FSOUND_SetVolume(31, 10), 0) << "nothing plays there";
    EXPECT_EQ(FSOUND_GetVolume(31), 0);
}

TEST_F(Fmod3Test, StreamOpensAtTheNextUpdateThenPlaysStopsAndCloses)
{
    Init();
    const unsigned int mode = FSOUND_NONBLOCKING | FSOUND_HW2D;
    // A pending open already returns a handle. Until an update finishes the open, the length reads
    // 0 and playing is refused.
    FSOUND_STREAM* stream = FSOUND_Stream_Open(Path("tone.wav").c_str(), mode, 0, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(FSOUND_Stream_GetOpenState(stream), FSOUND_OPENSTATE_PENDING);
    EXPECT_EQ(FSOUND_Stream_GetLengthMs(stream), 0);
    EXPECT_EQ(FSOUND_Stream_Play(FSOUND_FREE, stream), -1) << "not open yet";
    Updates(1);
    ASSERT_EQ(FSOUND_Stream_GetOpenState(stream), 0);
    EXPECT_EQ(FSOUND_Stream_GetLengthMs(stream), 500);
    ASSERT_NE(FSOUND_Stream_SetMode(stream, FSOUND_Stream_GetMode(stream) | FSOUND_LOOP_NORMAL), 0);
    EXPECT_EQ(FSOUND_Stream_GetMode(stream) & FSOUND_LOOP_MASK, FSOUND_LOOP_NORMAL);

    int channel = FSOUND_Stream_Play(FSOUND_FREE, stream);
    // Channel 0 shows that the refused play above did not use up a channel.
    ASSERT_EQ(channel, 0);
    Updates(12); // looping: still on after more than its length
    EXPECT_NE(FSOUND_IsPlaying(channel), 0);
    EXPECT_EQ(FSOUND_GetLoopMode(channel), FSOUND_LOOP_NORMAL);

    // The hooks take counts: the next two stops and the next close are refused, after which the
    // calls work again by themselves. A caller that needs the stream gone has to repeat the call
    // until it returns nonzero.
    fmod3test::RefuseStreamStops(2);
    fmod3test::RefuseStreamCloses(1);
    EXPECT_EQ(FSOUND_Stream_Stop(stream), 0);
    EXPECT_EQ(FSOUND_Stream_Stop(stream), 0);
    EXPECT_NE(FSOUND_IsPlaying(channel), 0);
    EXPECT_NE(FSOUND_Stream_Stop(stream), 0);
    EXPECT_EQ(FSOUND_IsPlaying(channel), 0);
    EXPECT_EQ(FSOUND_Stream_Close(stream), 0);
    // A refused close leaves the stream alive and its handle usable, which is why the second close
    // can succeed.
    EXPECT_EQ(fmod3test::LiveStreams(), 1);
    EXPECT_NE(FSOUND_Stream_Close(stream), 0);
    EXPECT_EQ(fmod3test::LiveStreams(), 0);
}

TEST_F(Fmod3Test, StreamOpenCanBeHeldOrFailAndABlockingOpenIsImmediate)
{
    Init();
    const unsigned int mode = FSOUND_NONBLOCKING | FSOUND_HW2D;
    // The hold is taken up when the open is requested: it is set back to 0 before any update runs,
    // yet this stream stays pending for two updates and opens at the third.
    fmod3test::HoldStreamOpens(2);
    FSOUND_STREAM* held = FSOUND_Stream_Open(Path("tone.wav").c_str(), mode, 0, 0);
    fmod3test::HoldStreamOpens(0);
    FSOUND_STREAM* missing = FSOUND_Stream_Open(Path("missing.wav").c_str(), mode, 0, 0);
    // The fault, too, sticks to the request made while it is on. It is off again before the update
    // at which the failure shows.
    fmod3test::FailOpens(true);
    FSOUND_STREAM* failed = FSOUND_Stream_Open(Path("tone.wav").c_str(), mode, 0, 0);
    fmod3test::FailOpens(false);
    Updates(1);
    EXPECT_EQ(FSOUND_Stream_GetOpenState(missing), FSOUND_OPENSTATE_FAILED);
    EXPECT_EQ(FSOUND_Stream_GetOpenState(failed), FSOUND_OPENSTATE_FAILED);
    EXPECT_EQ(FSOUND_Stream_GetOpenState(held), FSOUND_OPENSTATE_PENDING);
    Updates(1);
    EXPECT_EQ(FSOUND_Stream_GetOpenState(held), FSOUND_OPENSTATE_PENDING);
    Updates(1);
    EXPECT_EQ(FSOUND_Stream_GetOpenState(held), 0);

    FSOUND_STREAM* blocking = FSOUND_Stream_Open(Path("tone.wav").c_str(), FSOUND_HW2D, 0, 0);
    ASSERT_NE(blocking, nullptr);
    EXPECT_EQ(FSOUND_Stream_GetOpenState(blocking), 0);
    EXPECT_EQ(FSOUND_Stream_GetLengthMs(blocking), 500);
    // A blocking open has no handle to carry a failed state, so it reports the missing file by
    // returning null at once.
    EXPECT_EQ(FSOUND_Stream_Open(Path("missing.wav").c_str(), FSOUND_HW2D, 0, 0), nullptr);

    // A non-looping stream ends with its length.
    int channel = FSOUND_Stream_Play(FSOUND_FREE, blocking);
    ASSERT_GE(channel, 0);
    Updates(4);
    EXPECT_NE(FSOUND_IsPlaying(channel), 0);
    Updates(1);
    EXPECT_EQ(FSOUND_IsPlaying(channel), 0);
}

// Root mean square of one side of interleaved stereo, 0 for left and 1 for right. For {0.3, 0,
// 0.4, 0} the left is sqrt((0.09 + 0.16) / 2), about 0.35, and the right 0. An empty buffer gives
// 0 and avoids a division by zero.
double Rms(const std::vector<float>& frames, int side)
{
    double sum = 0.0;
    size_t n = frames.size() / 2;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<double>(frames[i * 2 + side]) * frames[i * 2 + side];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

TEST_F(Fmod3Test, LoopbackRenderPansASourceToTheSideItIsOn)
{
    // Loopback is chosen before Init(), as the output is picked when the layer opens.
    fmod3test::UseLoopback(true);
    Init();
    FSOUND_SAMPLE* sample = Load(FSOUND_HW3D);
    ASSERT_NE(sample, nullptr);
    ASSERT_NE(FSOUND_Sample_SetMinMaxDistance(sample, 1.0f, 1000.0f), 0);
    ASSERT_NE(FSOUND_Sample_SetMode(sample, FSOUND_LOOP_NORMAL), 0);
    // The listener at the origin, +y up, looks along +z (+x is its right, the space being
    // left-handed), then along +x (-z its right) and along -x (+z its right): a source on its right
    // is louder on the right whichever way it looks.
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    // One listener direction and source position, with the index of the side that must be louder,
    // as Rms counts sides.
    struct Case
    {
        float forward[3];
        float place[3];
        int louder;
    } cases[] = {
        {{0, 0, 1}, {3, 0, 0}, 1},  {{0, 0, 1}, {-3, 0, 0}, 0}, {{1, 0, 0}, {0, 0, -3}, 1},
        {{1, 0, 0}, {0, 0, 3}, 0},  {{-1, 0, 0}, {0, 0, 3}, 1}, {{-1, 0, 0}, {0, 0, -3}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "looking along " << c.forward[0] << " " << c.forward[2] << ", source at "
                                        << c.place[0] << " " << c.place[2]);
        FSOUND_3D_Listener_SetAttributes(origin, origin, c.forward[0], c.forward[1], c.forward[2], 0.0f, 1.0f, 0.0f);
        int channel = FSOUND_PlaySound(FSOUND_FREE, sample);
        ASSERT_NE(FSOUND_3D_SetAttributes(channel, c.place, nullptr), 0);
        // Throws away what has been rendered so far, so the next take holds exactly the one update
        // that follows.
        fmod3test::TakeRendered();
        Updates(1);
        std::vector<float> frames = fmod3test::TakeRendered();
        // 0.1 s at 48 kHz is 4800 frames of two floats each.
        ASSERT_EQ(frames.size(), 4800u * 2);
        double loud = Rms(frames, c.louder), quiet = Rms(frames, 1 - c.louder);
        EXPECT_GT(loud, 0.01);
        EXPECT_GT(loud, 1.5 * quiet);
        // The sample loops, so a channel left running would sound on into the next case and blur
        // its balance.
        FSOUND_StopSound(channel);
    }
}

// A frame that took long (a load, a hitch of the machine) runs a playing stream's queue dry within
// one update: the next updates feed it and it plays on.
TEST_F(Fmod3Test, AStreamRunDryByALongUpdatePlaysOnAfterIt)
{
    ASSERT_TRUE(fmod3test::WriteTone(Path("music.wav"), ToneFormat::Wav16, 44100, 2, 0.25, 440.0));
    fmod3test::UseLoopback(true);
    Init();
    // Each of these steps is longer than the 0.25 s file, so a single update passes its loop point
    // at least once.
    for (const double hitch : {0.35, 0.6, 2.5})
    {
        SCOPED_TRACE(hitch);
        FSOUND_STREAM* stream = FSOUND_Stream_Open(Path("music.wav").c_str(), FSOUND_HW2D | FSOUND_LOOP_NORMAL, 0, 0);
        ASSERT_NE(stream, nullptr);
        const int channel = FSOUND_Stream_Play(FSOUND_FREE, stream);
        ASSERT_GE(channel, 0);
        Updates(3);
        fmod3test::SetUpdateStep(hitch);
        Updates(1);
        fmod3test::SetUpdateStep(0.1);
        // One ordinary update is allowed for feeding the stream again. Its output is thrown away,
        // and only the two updates after it have to be loud.
        Updates(1);
        fmod3test::TakeRendered();
        Updates(2);
        const std::vector<float> frames = fmod3test::TakeRendered();
        ASSERT_EQ(frames.size(), 4800u * 2 * 2);
        for (int side = 0; side < 2; ++side)
            EXPECT_GT(Rms(frames, side), 0.1) << "side " << side;
        EXPECT_NE(FSOUND_IsPlaying(channel), 0);
        ASSERT_NE(FSOUND_Stream_Close(stream), 0);
    }
}

TEST_F(Fmod3Test, LoopbackRenderCarriesStreamsAnd2DSamplesToBothSides)
{
    ASSERT_TRUE(fmod3test::WriteTone(Path("music.wav"), ToneFormat::Wav16, 44100, 2, 0.25, 440.0));
    fmod3test::UseLoopback(true);
    Init();
    // Only the last of the given updates is measured, so 4 means the span from 0.3 to 0.4 s,
    // wholly past the 0.25 s end, while 6 means 0.5 to 0.6 s, after a looping stream has passed
    // its end twice.
    struct Case
    {
        unsigned int loop;
        int updates;
        bool sounding;
    } cases[] = {
        {FSOUND_LOOP_OFF, 2, true},    // 0.2 s of a 0.25 s stream
        {FSOUND_LOOP_OFF, 4, false},   // its end has passed: silence
        {FSOUND_LOOP_NORMAL, 6, true}, // fed again from its start
        {FSOUND_LOOP_BIDI, 6, true},   // and backwards
    };
    for (const Case& c : cases)
    {
        FSOUND_STREAM* stream = FSOUND_Stream_Open(Path("music.wav").c_str(), FSOUND_HW2D | c.loop, 0, 0);
        ASSERT_NE(stream, nullptr);
        ASSERT_GE(FSOUND_Stream_Play(FSOUND_FREE, stream), 0);
        Updates(c.updates - 1);
        fmod3test::TakeRendered();
        Updates(1);
        std::vector<float> frames = fmod3test::TakeRendered();
        for (int side = 0; side < 2; ++side)
            if (c.sounding)
                EXPECT_GT(Rms(frames, side), 0.1) << c.loop << " " << c.updates << " side " << side;
            else
                EXPECT_LT(Rms(frames, side), 0.001) << c.loop << " " << c.updates << " side " << side;
        ASSERT_NE(FSOUND_Stream_Close(stream), 0);
    }
    // A 2D sample is heard the same on both sides wherever the listener looks.
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    // The listener is turned to +x because a sample placed in space could shift to one side there;
    // the 2D one must stay even.
    FSOUND_3D_Listener_SetAttributes(origin, origin, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    int channel = FSOUND_PlaySound(FSOUND_FREE, Load(FSOUND_HW2D));
    ASSERT_GE(channel, 0);
    fmod3test::TakeRendered();
    Updates(1);
    std::vector<float> frames = fmod3test::TakeRendered();
    EXPECT_GT(Rms(frames, 0), 0.05);
    EXPECT_NEAR(Rms(frames, 0), Rms(frames, 1), 0.01);
}

// A channel's volume is what the output mixes it at: a sample's and a stream's loudness follows
// each volume set while they play, in proportion, down to silence, and back up.
TEST_F(Fmod3Test, LoopbackRenderIsAsLoudAsTheChannelsVolume)
{
    ASSERT_TRUE(fmod3test::WriteTone(Path("music.wav"), ToneFormat::Wav16, 44100, 1, 0.25, 440.0));
    fmod3test::UseLoopback(true);
    Init();
    FSOUND_SAMPLE* sample = Load(FSOUND_HW2D);
    ASSERT_NE(sample, nullptr);
    ASSERT_NE(FSOUND_Sample_SetMode(sample, FSOUND_LOOP_NORMAL), 0);
    FSOUND_STREAM* stream = FSOUND_Stream_Open(Path("music.wav").c_str(), FSOUND_HW2D | FSOUND_LOOP_NORMAL, 0, 0);
    ASSERT_NE(stream, nullptr);
    const int channels[] = {FSOUND_PlaySound(FSOUND_FREE, sample), FSOUND_Stream_Play(FSOUND_FREE, stream)};
    for (const int channel : channels)
    {
        ASSERT_GE(channel, 0);
        SCOPED_TRACE(channel == channels[0] ? "the sample" : "the stream");
        const int other = channel == channels[0] ? channels[1] : channels[0];
        // Both channels loop for the whole test and share one output, so the other one is muted to
        // leave a single sound to measure.
        ASSERT_NE(FSOUND_SetVolume(other, 0), 0);
        double full = 0.0;
        for (const int volume : {255, 128, 51, 0, 255})
        {
            ASSERT_NE(FSOUND_SetVolume(channel, volume), 0);
            // The first update after a change may still ramp to it; the second is all at it.
            Updates(1);
            fmod3test::TakeRendered();
            Updates(1);
            const double heard = Rms(fmod3test::TakeRendered(), 0);
            // Only the first 255 sets the reference. The last one finds full already filled and is
            // compared with it, which proves that the loudness returns after silence.
            if (volume == 255 && full == 0.0)
            {
                full = heard;
                ASSERT_GT(full, 0.1);
                continue;
            }
            // The expected share is linear in the volume: 128 gives about 0.50, 51 gives 0.20 and
            // 0 gives silence, each within 0.03 of the full loudness.
            EXPECT_NEAR(heard / full, volume / 255.0, 0.03) << "at volume " << volume;
        }
    }
    ASSERT_NE(FSOUND_Stream_Close(stream), 0);
}

// A sound shorter than one update (a step, a shot's crack) is rendered in the update it ends in,
// and is over after it.
TEST_F(Fmod3Test, LoopbackRenderCarriesASoundShorterThanOneUpdateThenEndsIt)
{
    ASSERT_TRUE(fmod3test::WriteTone(Path("click.wav"), ToneFormat::Wav16, 48000, 1, 0.005, 440.0));
    fmod3test::UseLoopback(true);
    Init();
    // One update now renders 800 frames, while the click has only 240 (0.005 s at 48 kHz), so it
    // starts and ends inside a single update.
    fmod3test::SetUpdateStep(1.0 / 60.0);
    FSOUND_SAMPLE* click = FSOUND_Sample_Load(FSOUND_FREE, Path("click.wav").c_str(), FSOUND_HW2D, 0, 0);
    ASSERT_NE(click, nullptr);
    const int channel = FSOUND_PlaySound(FSOUND_FREE, click);
    ASSERT_GE(channel, 0);
    fmod3test::TakeRendered();
    Updates(1);
    const std::vector<float> frames = fmod3test::TakeRendered();
    // The click fills less than a third of the buffer and the rest is silence, which pulls the
    // average down; hence the low threshold.
    EXPECT_GT(Rms(frames, 0), 0.02);
    EXPECT_EQ(FSOUND_IsPlaying(channel), 0);
    Updates(1);
    EXPECT_LT(Rms(fmod3test::TakeRendered(), 0), 0.001);
}

// Running a stereo sample backwards means reversing whole frames. Reversing single values would
// swap left and right on the way back, and the opposite slopes of the two sides make that visible.
TEST_F(Fmod3Test, AStereoPingPongSampleRunsBackOnEachSideWithoutAJump)
{
    // A quarter second, the left side rising from silence, the right falling to it: forwards then
    // backwards each side is a triangle with no seam, and the sides keep apart.
    const int rate = 48000;
    const size_t frames = rate / 4;
    // A 44-byte header, then four bytes per frame: two sides of 16 bits.
    std::vector<char> wav(44 + frames * 4);
    // Stores a value lowest byte first, as WAV requires, whatever the byte order of the machine:
    // 48000 (0xBB80) in four bytes becomes 80 BB 00 00.
    const auto put = [&](size_t at, uint32_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            wav[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    };
    std::memcpy(wav.data(), "RIFF", 4);
    // The RIFF size leaves out the eight bytes of the tag and of the size field itself.
    put(4, static_cast<uint32_t>(wav.size() - 8), 4);
    std::memcpy(wav.data() + 8, "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 2, 2);
    put(24, rate, 4);
    put(28, rate * 4, 4);
    put(32, 4, 2);
    put(34, 16, 2);
    std::memcpy(wav.data() + 36, "data", 4);
    put(40, static_cast<uint32_t>(frames * 4), 4);
    for (size_t i = 0; i < frames; ++i)
    {
        // Runs from 0 at the first frame to 16000 at the last, with the right side as 16000 minus
        // it. Dividing by frames - 1 makes the last frame hit the top exactly, and both sides stay
        // within a signed 16-bit value.
        const auto rising = static_cast<uint16_t>(std::lround(16000.0 * double(i) / double(frames - 1)));
        put(44 + i * 4, rising, 2);
        put(46 + i * 4, static_cast<uint16_t>(16000 - rising), 2);
    }
    WriteBytes(Path("sides.wav"), wav);
    fmod3test::UseLoopback(true);
    Init();
    FSOUND_SAMPLE* sample = FSOUND_Sample_Load(FSOUND_FREE, Path("sides.wav").c_str(), FSOUND_HW2D, 0, 0);
    ASSERT_NE(sample, nullptr);
    ASSERT_NE(FSOUND_Sample_SetMode(sample, FSOUND_LOOP_BIDI), 0);
    ASSERT_GE(FSOUND_PlaySound(FSOUND_FREE, sample), 0);
    fmod3test::TakeRendered();
    std::vector<float> rendered;
    for (int update = 0; update < 8; ++update) // 0.8 s: there, back, there and most of back
    {
        Updates(1);
        const std::vector<float> more = fmod3test::TakeRendered();
        rendered.insert(rendered.end(), more.begin(), more.end());
    }
    // Makes sure that the times looked up below, up to 0.45 s, lie inside the buffer, since at()
    // does not check its index.
    ASSERT_GE(rendered.size() / 2, size_t(rate) * 3 / 4);
    const auto at = [&](double seconds, int side) { return rendered[size_t(seconds * rate) * 2 + side]; };
    for (int side = 0; side < 2; ++side)
    {
        SCOPED_TRACE(side ? "right" : "left");
        float peak = 0.0f, largestStep = 0.0f;
        for (size_t i = 0; i < rendered.size() / 2; ++i)
        {
            peak = std::max(peak, std::fabs(rendered[i * 2 + side]));
            if (i > 0)
                largestStep = std::max(largestStep, std::fabs(rendered[i * 2 + side] - rendered[(i - 1) * 2 + side]));
        }
        EXPECT_GT(peak, 0.1f);
        // The ramp takes 12000 frames to cross its range, so a proper step is a tiny part of the
        // peak. Jumping from the end straight back to the start would be a step of nearly the
        // whole peak.
        EXPECT_LT(largestStep, peak / 50.0f) << "a click at a seam";
        // The left is near its top at 0.3 s and its bottom at 0.45 s, the right the other way.
        const float high = side ? at(0.45, side) : at(0.3, side);
        const float low = side ? at(0.3, side) : at(0.45, side);
        // At 0.3 s the sound is 0.05 s into its way back, so the left is at 80% of its top and the
        // right at 20%; at 0.45 s it is the reverse. The limits of 60% and 40% leave room on both
        // sides.
        EXPECT_GT(high, 0.6f * peak);
        EXPECT_LT(low, 0.4f * peak);
    }
}

TEST_F(Fmod3Test, CallLogRecordsCallsWithObjectsAndResults)
{
    Init();
    // Switched on after Init(), so the load below is entry 0 of the log and the play entry 1.
    fmod3test::EnableCallLog(true);
    FSOUND_SAMPLE* sample = Load();
    int channel = FSOUND_PlaySound(FSOUND_FREE, sample);
    const float pos[3] = {1.0f, 2.5f, -3.0f};
    FSOUND_3D_SetAttributes(channel, pos, nullptr);
    FSOUND_SetVolume(channel, 300);
    const std::string name = fmod3test::ObjectName(sample);
    ASSERT_EQ(fmod3test::CountCalls("FSOUND_Sample_Load"), 1u);
    EXPECT_EQ(fmod3test::CallLog()[0].result, name);
    EXPECT_EQ(fmod3test::CallArgs("FSOUND_PlaySound"), std::vector<std::string>{"-1, " + name});
    EXPECT_EQ(fmod3test::CallLog()[1].Text(), "FSOUND_PlaySound(-1, " + name + ") = 0");
    EXPECT_EQ(fmod3test::CallArgs("FSOUND_3D_SetAttributes"), std::vector<std::string>{"0, (1, 2.5, -3), null"});
    // The log keeps the argument as the caller passed it, 300, not the 255 it is clamped to.
    EXPECT_EQ(fmod3test::CallArgs("FSOUND_SetVolume"), std::vector<std::string>{"0, 300"});
    fmod3test::EnableCallLog(false);
    FSOUND_Update();
    // Load, play, placing and volume make four. The update after switching off is not added, and
    // the entries already there are kept.
    EXPECT_EQ(fmod3test::CallLog().size(), 4u);
}

TEST_F(Fmod3Test, MutatedWavFilesAreRefusedOrPlayedSafely)
{
    // Small on purpose, 400 frames, because the sweep below writes and loads the file several
    // hundred times.
    ASSERT_TRUE(fmod3test::WriteTone(Path("short.wav"), ToneFormat::Wav16, 8000, 2, 0.05, 440.0));
    Init();
    const std::vector<char> good = ReadBytes(Path("short.wav"));
    ASSERT_GT(good.size(), 64u);
    const std::string path = Path("mutated.wav");
    // Takes one damaged file through loading, playing and release, both as a sample and as a
    // stream. Refusal and acceptance are equally fine here, so results are not checked; what
    // counts is getting through the calls and leaving nothing alive.
    auto exercise = [&](const std::vector<char>& bytes)
    {
        WriteBytes(path, bytes);
        if (FSOUND_SAMPLE* sample = FSOUND_Sample_Load(FSOUND_FREE, path.c_str(), FSOUND_HW2D, 0, 0))
        {
            FSOUND_Sample_SetMode(sample, FSOUND_LOOP_BIDI);
            FSOUND_PlaySound(FSOUND_FREE, sample);
            // Freed without stopping the channel first, so the release also has to deal with a
            // sample in use.
            FSOUND_Sample_Free(sample);
        }
        if (FSOUND_STREAM* stream = FSOUND_Stream_Open(path.c_str(), FSOUND_HW2D, 0, 0))
        {
            FSOUND_Stream_SetMode(stream, FSOUND_LOOP_BIDI);
            FSOUND_Stream_Play(FSOUND_FREE, stream);
            FSOUND_Update();
            FSOUND_Stream_Close(stream);
        }
    };
    // Extremes for a byte in a size or count field: nothing, all bits, the values on either side
    // of the sign bit, and one.
    const unsigned char values[] = {0x00, 0xff, 0x7f, 0x80, 0x01};
    for (size_t at = 0; at < 64; ++at)
        for (unsigned char value : values)
        {
            std::vector<char> bytes = good;
            bytes[at] = static_cast<char>(value);
            exercise(bytes);
        }
    // Cuts the file at every length from 0 to 63, then at 64, 161, 258 and so on in steps of 97,
    // which reaches into the sound data without trying each length.
    for (size_t length = 0; length < good.size(); length += length < 64 ? 1 : 97)
        exercise(std::vector<char>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)));
    // After the whole sweep nothing may be left over, neither from files that were accepted nor
    // from those refused halfway through loading.
    EXPECT_EQ(fmod3test::LiveSamples(), 0);
    EXPECT_EQ(fmod3test::LiveStreams(), 0);
    EXPECT_EQ(fmod3test::PlayingChannels(), 0);
}

} // namespace
