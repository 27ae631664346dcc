// The FMOD 3 layer's output and channels: start-up over an OpenAL device (the system's or
// the loopback one), the timeline that FSOUND_Update advances, the listener and the
// channel calls.
#define AL_ALEXT_PROTOTYPES
#include "fmod3_local.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace fmod3
{
namespace
{
/// The longest step one update renders to the loopback device.
constexpr double kMaxRenderSeconds = 1.0;

ALCdevice* Device()
{
    return static_cast<ALCdevice*>(Get().device);
}

/// The system's default output, null when the machine has none. The sound libraries tell every
/// backend that fails on the error stream (a dozen lines on a machine without a sound device):
/// the probe runs with the stream shut, and the caller says in one line what it means.
ALCdevice* OpenSystemOutput(bool noDevice)
{
    // Text written earlier is pushed out before the descriptor is redirected, and text written
    // during the probe before it is restored, so each ends up on its own side.
    std::fflush(stderr);
    const int kept = ::dup(STDERR_FILENO);
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // If any step of the redirection fails, the probe still runs and its messages simply appear.
    const bool shut = kept >= 0 && nothing >= 0 && ::dup2(nothing, STDERR_FILENO) >= 0;
    ALCdevice* device = nullptr;
    // The simulated case writes through the same redirected stream, so these lines show up just
    // where real library messages would.
    if (noDevice)
        std::fputs("ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default\n"
                   "AL lib: (EE) ALCplaybackAlsa_open: Could not open playback device 'default'\n",
                   stderr); // what the libraries say on such a machine
    else
        device = alcOpenDevice(nullptr);
    std::fflush(stderr);
    if (shut)
        ::dup2(kept, STDERR_FILENO);
    if (kept >= 0)
        ::close(kept);
    if (nothing >= 0)
        ::close(nothing);
    return device;
}

/// The loopback device's context attributes: stereo floats at the mixing rate, 0-terminated.
std::vector<ALCint> LoopbackAttributes(int mixrate)
{
    return {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_FREQUENCY, mixrate, 0};
}

/// Moves a channel's timeline by dt seconds; a non-looping channel that passes its end stops.
/// Moves a channel along the timeline; true when its sound has ended (it is stopped by the
/// caller, after the step has been rendered).
bool Advance(Channel& channel, double dt)
{
    // Positions count frames at the sound's own rate, not the mixing rate: half a second at 22050
    // Hz adds 11025.
    channel.position += dt * channel.rate;
    double frames = static_cast<double>(channel.frames);
    // An empty sound ends at once, even when looping; this also keeps the length out of the
    // remainders below, where zero would give NaN.
    if (frames <= 0.0)
        return true;
    if (channel.loop & FSOUND_LOOP_NORMAL)
        channel.position = std::fmod(channel.position, frames);
    else if (channel.loop & FSOUND_LOOP_BIDI)
        channel.position = std::fmod(channel.position, 2.0 * frames);
    else if (channel.position >= frames)
        return true;
    return false;
}

void Render(double seconds)
{
    State& s = Get();
    // The silent fallback device is not rendered, because loopbackDevice is set just for a
    // loopback that was asked for.
    if (!s.loopbackDevice || seconds <= 0.0)
        return;
    seconds = std::min(seconds, kMaxRenderSeconds);
    // The step is rounded to whole frames, and one too short for half a frame renders nothing.
    // 0.02 s at 48000 Hz gives 960 frames, which take 1920 floats for the two channels.
    auto frames = static_cast<ALCsizei>(std::lround(seconds * s.mixRate));
    if (frames <= 0)
        return;
    size_t at = s.rendered.size();
    s.rendered.resize(at + static_cast<size_t>(frames) * 2);
    alcRenderSamplesSOFT(Device(), s.rendered.data() + at, frames);
}
} // namespace

State& Get()
{
    // Created at the first call and kept for the life of the process, so faults and the call log
    // survive FSOUND_Close and a new FSOUND_Init.
    static State state;
    return state;
}

// ---- Call log ---------------------------------------------------------------------------------

std::string Arg(int value)
{
    return std::to_string(value);
}

std::string Arg(unsigned int value)
{
    char text[16];
    // Flags and modes are logged in hexadecimal; a 32-bit value takes at most 10 characters and
    // the terminator.
    snprintf(text, sizeof(text), "0x%x", value);
    return text;
}

std::string Arg(float value)
{
    char text[32];
    snprintf(text, sizeof(text), "%.6g", static_cast<double>(value));
    return text;
}

std::string Arg(const char* text)
{
    if (!text)
        return "null";
    // Appended piece by piece: GCC 12 reports a false overlap in a literal added to a temporary string.
    std::string quoted = "\"";
    quoted += text;
    return quoted += '"';
}

std::string Arg(const void* object)
{
    return fmod3test::ObjectName(object);
}

// Reads exactly three floats, as for a position or velocity.
std::string Arg(const float* v)
{
    if (!v)
        return "null";
    std::string text = "(";
    for (int i = 0; i < 3; ++i)
        (text += i ? ", " : "") += Arg(v[i]);
    return text += ')';
}

void Log(const char* name, std::string args, std::string result)
{
    State& s = Get();
    if (s.logCalls)
        s.log.push_back({name, std::move(args), std::move(result)});
}

// ---- Channels ------------------------------------------------------------------------------------

Channel* ActiveChannel(int channel)
{
    // Calls that take a channel number resolve it here: a closed output, a number out of range and
    // an idle channel all give null. The pointer holds until FSOUND_Init or FSOUND_Close replaces
    // the channels.
    State& s = Get();
    if (!s.open || channel < 0 || channel >= static_cast<int>(s.channels.size()))
        return nullptr;
    Channel& c = s.channels[static_cast<size_t>(channel)];
    return c.active ? &c : nullptr;
}

// Returns an idle channel's index or -1, without marking it taken; the caller fills it in and sets
// active. A number of zero or more asks for that very channel and cuts off its sound, while a
// negative one takes a free channel and fails when all are busy.
int PickChannel(int wanted)
{
    State& s = Get();
    if (!s.open || s.faults.noFreeChannel)
        return -1;
    int count = static_cast<int>(s.channels.size());
    if (wanted >= 0)
    {
        if (wanted >= count)
            return -1;
        if (s.channels[static_cast<size_t>(wanted)].active)
            StopChannel(s.channels[static_cast<size_t>(wanted)]);
        return wanted;
    }
    // Round robin from the channel after the last one handed out: a channel that just ended
    // is taken again last, so a caller still holding its number is unlikely to reach a new
    // sound through it.
    for (int n = 0; n < count; ++n)
    {
        // With 4 channels, nextChannel at 3 and channel 3 busy, the search tries 3, then 0,
        // returns 0 and leaves nextChannel at 1.
        int i = (s.nextChannel + n) % count;
        if (!s.channels[static_cast<size_t>(i)].active)
        {
            s.nextChannel = (i + 1) % count;
            return i;
        }
    }
    return -1;
}

void StopChannel(Channel& channel)
{
    // The source must be stopped before its buffer is detached. Detaching also clears a stream's
    // queue, which frees the buffers for deletion or reuse.
    alSourceStop(channel.source);
    alSourcei(channel.source, AL_BUFFER, 0);
    // Channel and stream point at each other, so both links are cut here. The stream stays open
    // and can be played again.
    if (channel.stream)
        channel.stream->channel = -1;
    channel.active = false;
    channel.sample = nullptr;
    channel.stream = nullptr;
    channel.position = 0.0;
}

void SetSourcePosition(ALuint source, const float* pos)
{
    // Left-handed to right-handed: z mirrored.
    alSource3f(source, AL_POSITION, pos[0], pos[1], -pos[2]);
}

} // namespace fmod3

using namespace fmod3;

// ---- Start-up --------------------------------------------------------------------------------------

float FSOUND_GetVersion()
{
    float version = Get().faults.version;
    FMOD3_LOG("FSOUND_GetVersion", "", Arg(version));
    return version;
}

signed char FSOUND_Init(int mixrate, int channelCount, unsigned int flags)
{
    State& s = Get();
    // Every exit goes through this, so each call is logged once with its final result.
    auto done = [&](signed char result)
    {
        FMOD3_LOG("FSOUND_Init", Arg(mixrate) + ", " + Arg(channelCount) + ", " + Arg(static_cast<int>(flags)),
                  Arg(static_cast<int>(result)));
        return result;
    };
    // A second start without FSOUND_Close is refused and leaves the running output alone.
    if (s.open || s.faults.failInit || mixrate < 8000 || mixrate > 192000 || channelCount < 1 || channelCount > 64)
    {
        // The fault lasts for one refused start; the next attempt goes ahead.
        s.faults.failInit = false;
        return done(0);
    }
    ALCdevice* device = nullptr;
    std::vector<ALCint> attributes;
    if (s.faults.loopback)
    {
        device = alcLoopbackOpenDeviceSOFT(nullptr);
        attributes = LoopbackAttributes(mixrate);
        // Inserted ahead of the closing 0, which must stay last or OpenAL would not see the pair.
        // It turns off headphone processing of the rendered sound.
        attributes.insert(attributes.end() - 1, {ALC_HRTF_SOFT, ALC_FALSE});
    }
    else
    {
        device = OpenSystemOutput(s.faults.noOutputDevice);
        attributes = {ALC_FREQUENCY, mixrate, 0};
        if (!device)
        {
            // Told once, however often the output is restarted; fmod3test::Reset allows it again.
            if (!s.toldSilent)
                std::fputs("No sound device could be opened: the game plays silently.\n", stderr);
            s.toldSilent = true;
            // A machine without a sound device still plays, silently: the loopback device takes
            // the sources and is never rendered, while the layer's own timeline ends the sounds.
            device = alcLoopbackOpenDeviceSOFT(nullptr);
            attributes = LoopbackAttributes(mixrate);
        }
    }
    if (!device)
        return done(0);
    ALCcontext* context = alcCreateContext(device, attributes.data());
    if (!context || !alcMakeContextCurrent(context))
    {
        if (context)
            alcDestroyContext(context);
        alcCloseDevice(device);
        return done(0);
    }
    // State is stored after the context has become current, so a failure up to here leaves the
    // layer closed.
    s.device = device;
    s.context = context;
    // Copied from the switch, so changing UseLoopback later does not affect an output already
    // open.
    s.loopbackDevice = s.faults.loopback;
    s.mixRate = mixrate;
    s.channels.assign(static_cast<size_t>(channelCount), Channel());
    for (Channel& c : s.channels)
        alGenSources(1, &c.source);
    // Full volume up to the minimum distance, then falling with distance, and constant beyond the
    // maximum. With 2 and 10, a source at 8 plays at 2/8 = 0.25 and one at 30 at 2/10 = 0.2. 2D
    // sources escape this through their rolloff of 0.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    // Makes the first update a step of zero, so time spent before it does not count as played.
    s.haveLastUpdate = false;
    s.rendered.clear();
    s.nextChannel = 0;
    // Set before the error check because FSOUND_Close returns early on a closed layer and would
    // release nothing.
    s.open = true;
    // Catches a failure in the set-up calls above, such as a device that cannot supply as many
    // sources as there are channels.
    if (alGetError() != AL_NO_ERROR)
    {
        FSOUND_Close();
        return done(0);
    }
    return done(1);
}

void FSOUND_Close()
{
    State& s = Get();
    FMOD3_LOG("FSOUND_Close", "");
    if (!s.open)
        return;
    // The order matters: channels let go of their buffers, then streams and samples delete them,
    // then the sources go, all while the context is still current. The context is released before
    // it is destroyed, and the device is closed last.
    for (Channel& c : s.channels)
        if (c.active)
            StopChannel(c);
    // Freeing removes the entry from the list, so the loop takes the last one until none are left.
    // Handles held by callers are invalid from here on.
    while (!s.streams.empty())
        FreeStream(s.streams.back());
    while (!s.samples.empty())
        FreeSample(s.samples.back());
    for (Channel& c : s.channels)
        alDeleteSources(1, &c.source);
    s.channels.clear();
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(static_cast<ALCcontext*>(s.context));
    alcCloseDevice(Device());
    s.context = nullptr;
    s.device = nullptr;
    s.loopbackDevice = false;
    s.open = false;
}

void FSOUND_Update()
{
    State& s = Get();
    FMOD3_LOG("FSOUND_Update", "");
    if (!s.open)
        return;
    auto now = std::chrono::steady_clock::now();
    double dt = 0.0;
    // A step of zero or more replaces the clock, making playback repeatable; a negative one
    // selects real time.
    if (s.faults.updateStep >= 0.0)
        dt = s.faults.updateStep;
    else if (s.haveLastUpdate)
        dt = std::chrono::duration<double>(now - s.lastUpdate).count();
    s.lastUpdate = now;
    s.haveLastUpdate = true;

    // A sound that ends within this step is still rendered before it stops: in memory, a shot or
    // a step shorter than one frame would otherwise never be heard.
    for (Channel& c : s.channels)
        c.ended = c.active && Advance(c, dt);
    // Streams are fed before rendering so that their fresh blocks can be heard in this step.
    UpdateStreams();
    Render(dt);
    // This is where a sound that has run out frees its channel; until then it counts as playing,
    // even if the OpenAL source has already finished.
    for (Channel& c : s.channels)
        if (c.active && c.ended)
            StopChannel(c);
}

// ---- 3D ---------------------------------------------------------------------------------------------

void FSOUND_3D_SetDistanceFactor(float scale)
{
    FMOD3_LOG("FSOUND_3D_SetDistanceFactor", Arg(scale));
    // Zero and negative factors are ignored and the previous one stands. It can be set before
    // FSOUND_Init.
    if (scale > 0.0f)
        Get().distanceFactor = scale;
}

void FSOUND_3D_Listener_SetAttributes(const float* pos, const float* vel, float fx, float fy, float fz, float tx,
                                      float ty, float tz)
{
    FMOD3_LOG("FSOUND_3D_Listener_SetAttributes", Arg(pos) + ", " + Arg(vel) + ", " + Arg(fx) + ", " + Arg(fy) + ", " +
                                                      Arg(fz) + ", " + Arg(tx) + ", " + Arg(ty) + ", " + Arg(tz));
    if (!Get().open)
        return;
    // A null position or velocity leaves the listener's previous one in place; the orientation is
    // always set.
    if (pos)
        alListener3f(AL_POSITION, pos[0], pos[1], -pos[2]);
    if (vel)
        alListener3f(AL_VELOCITY, vel[0], vel[1], -vel[2]);
    // OpenAL expects the forward vector followed by the up vector. Their z is mirrored like that
    // of positions, or left and right would be swapped.
    ALfloat orientation[6] = {fx, fy, -fz, tx, ty, -tz};
    alListenerfv(AL_ORIENTATION, orientation);
}

signed char FSOUND_3D_SetAttributes(int channel, const float* pos, const float* vel)
{
    Channel* c = ActiveChannel(channel);
    signed char result = c ? 1 : 0;
    FMOD3_LOG("FSOUND_3D_SetAttributes", Arg(channel) + ", " + Arg(pos) + ", " + Arg(vel), Arg(int(result)));
    if (!c)
        return 0;
    // A 2D channel accepts the call and returns 1 but is not moved: its source is relative to the
    // listener, so a world position would shift it to one side.
    if (pos && c->is3d)
        SetSourcePosition(c->source, pos);
    if (vel && c->is3d)
        alSource3f(c->source, AL_VELOCITY, vel[0], vel[1], -vel[2]);
    return 1;
}

// ---- Channels ---------------------------------------------------------------------------------------

signed char FSOUND_StopSound(int channel)
{
    Channel* c = ActiveChannel(channel);
    FMOD3_LOG("FSOUND_StopSound", Arg(channel), Arg(c ? 1 : 0));
    // A sound that has already ended gives 0, the same as an invalid number.
    if (!c)
        return 0;
    StopChannel(*c);
    return 1;
}

signed char FSOUND_IsPlaying(int channel)
{
    // Changes with FSOUND_Update or an explicit stop, not at the moment the sound runs out.
    signed char result = ActiveChannel(channel) ? 1 : 0;
    FMOD3_LOG("FSOUND_IsPlaying", Arg(channel), Arg(int(result)));
    return result;
}

FSOUND_SAMPLE* FSOUND_GetCurrentSample(int channel)
{
    Channel* c = ActiveChannel(channel);
    // A channel playing a stream also gives null.
    FSOUND_SAMPLE* result = c ? c->sample : nullptr;
    FMOD3_LOG("FSOUND_GetCurrentSample", Arg(channel), Arg(static_cast<const void*>(result)));
    return result;
}

unsigned int FSOUND_GetLoopMode(int channel)
{
    Channel* c = ActiveChannel(channel);
    unsigned int result = c ? c->loop : 0;
    FMOD3_LOG("FSOUND_GetLoopMode", Arg(channel), Arg(result));
    return result;
}

signed char FSOUND_SetVolume(int channel, int vol)
{
    Channel* c = ActiveChannel(channel);
    FMOD3_LOG("FSOUND_SetVolume", Arg(channel) + ", " + Arg(vol), Arg(c ? 1 : 0));
    if (!c)
        return 0;
    // Values outside 0 to 255 are clamped, and FSOUND_GetVolume returns the clamped number: 300 is
    // kept as 255, a gain of 1.0, while 51 gives 0.2.
    c->volume = std::clamp(vol, 0, 255);
    alSourcef(c->source, AL_GAIN, static_cast<float>(c->volume) / 255.0f);
    return 1;
}

int FSOUND_GetVolume(int channel)
{
    Channel* c = ActiveChannel(channel);
    int result = c ? c->volume : 0;
    FMOD3_LOG("FSOUND_GetVolume", Arg(channel), Arg(result));
    return result;
}

// ---- Test hooks ---------------------------------------------------------------------------------------

namespace fmod3test
{
// Clears the faults, the log and the rendered sound. An open output stays open with its samples
// and streams, and object ids go on counting.
void Reset()
{
    State& s = Get();
    s.faults = Faults();
    s.toldSilent = false;
    s.logCalls = false;
    s.log.clear();
    s.rendered.clear();
}

void EnableCallLog(bool on)
{
    // Turning the log off keeps the entries already recorded.
    Get().logCalls = on;
}

void ClearCallLog()
{
    Get().log.clear();
}

const std::vector<Call>& CallLog()
{
    // A reference to the live log, which later calls extend and ClearCallLog or Reset empties;
    // copy it to keep a snapshot.
    return Get().log;
}

size_t CountCalls(std::string_view name)
{
    // Counts exact name matches among the recorded calls, so calls made while the log was off are
    // not included.
    size_t count = 0;
    for (const Call& call : Get().log)
        count += call.name == name ? 1 : 0;
    return count;
}

std::vector<std::string> CallArgs(std::string_view name)
{
    std::vector<std::string> args;
    for (const Call& call : Get().log)
        if (call.name == name)
            args.push_back(call.args);
    return args;
}

std::string ObjectName(const void* object)
{
    if (!object)
        return "null";
    // Compares addresses without reading the object, so a freed handle is harmless here and gives
    // "#?". Samples and streams draw their ids from one counter, so a number names one object.
    State& s = Get();
    for (FSOUND_SAMPLE* sample : s.samples)
        if (sample == object)
            return std::string("#").append(std::to_string(sample->id));
    for (FSOUND_STREAM* stream : s.streams)
        if (stream == object)
            return std::string("#").append(std::to_string(stream->id));
    return "#?";
}

void SetVersion(float version)
{
    Get().faults.version = version;
}

void FailInit(bool fail)
{
    // Consumed by the next refused FSOUND_Init.
    Get().faults.failInit = fail;
}

void FailOpens(bool fail)
{
    // Applies to samples and streams alike and stays on until switched off.
    Get().faults.failOpens = fail;
}

void HoldStreamOpens(int updates)
{
    // Read when a non-blocking stream is opened; streams already pending keep the count they have.
    Get().faults.holdStreamOpens = std::max(0, updates);
}

void RefuseStreamStops(int n)
{
    // With 2, the next two stops of known streams fail and the third works.
    Get().faults.refuseStops = std::max(0, n);
}

void RefuseStreamCloses(int n)
{
    Get().faults.refuseCloses = std::max(0, n);
}

void NoFreeChannel(bool on)
{
    Get().faults.noFreeChannel = on;
}

void SetUpdateStep(double seconds)
{
    // In seconds for each FSOUND_Update; a negative value goes back to the clock.
    Get().faults.updateStep = seconds;
}

double UpdateStep()
{
    return Get().faults.updateStep;
}

int MixRate()
{
    return Get().open ? Get().mixRate : 0;
}

void UseLoopback(bool on)
{
    // Takes effect at the next FSOUND_Init, as does NoOutputDevice.
    Get().faults.loopback = on;
}

void NoOutputDevice(bool on)
{
    // Has no effect while the loopback is selected, since the system's output is then not tried.
    Get().faults.noOutputDevice = on;
}

std::vector<float> TakeRendered()
{
    std::vector<float> out;
    // Hands over the interleaved stereo floats gathered since the last call and leaves the store
    // empty. FSOUND_Close keeps them, so they can still be taken afterwards.
    out.swap(Get().rendered);
    return out;
}

int PlayingChannels()
{
    int count = 0;
    for (const Channel& c : Get().channels)
        count += c.active ? 1 : 0;
    return count;
}

int LiveSamples()
{
    return static_cast<int>(Get().samples.size());
}

int LiveStreams()
{
    // Includes streams still pending and non-blocking ones that failed, until they are closed.
    return static_cast<int>(Get().streams.size());
}

double ChannelPosition(int channel)
{
    Channel* c = ActiveChannel(channel);
    if (!c)
        return -1.0;
    double frames = static_cast<double>(c->frames);
    // The way back of a ping-pong loop is reported as a place in the sound: with 1000 frames,
    // position 1200 gives 800. An idle or invalid channel gives -1.
    return c->position < frames ? c->position : 2.0 * frames - c->position;
}
} // namespace fmod3test
