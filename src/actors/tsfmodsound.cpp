// Sound objects and their resources: samples loaded whole by FMOD, streams worked by their
// command queue, the location of a sound's bytes and the "SOUNDS" descriptions.
#include "tsfmodsound.h"

#include "fmod3.h"
#include "hbdatamanager.h"
#include "hbfile.h"
#include "hbpack.h"
#include "hbresource.h"
#include "hbstream.h"
#include "tsfmod.h"

#include <cfloat>
#include <cmath>
#include <cstring>

HB_DEFINE_CLASS_DESC(TsFModSound, HbRoot);
HB_DEFINE_CLASS_DESC(TsFModSample, TsFModSound);
HB_DEFINE_CLASS_DESC(TsFMod3DSample, TsFModSample);
HB_DEFINE_CLASS_DESC(TsFModStream, TsFModSound);

// Each key equals what the class's GetTypeKey returns, so a key changed here has to change there
// too.
HB_REGISTER_RESOURCE_TYPE(TsFModStream, "STDSB");
HB_REGISTER_RESOURCE_TYPE(TsFModSample, "S2DSB");
HB_REGISTER_RESOURCE_TYPE(TsFMod3DSample, "S3DSB");

namespace
{
/// Mode of the game's streams: non-blocking, hardware 2D.
constexpr unsigned int kStreamOpenMode = FSOUND_NONBLOCKING | FSOUND_HW2D;

/// A volume in 0..1 (times its factor) as FMOD's byte, clamped rather than wrapped.
int ToFmodVolume(float factor, float volume)
{
    // The cast below drops the fraction: factor 0.5 and volume 0.5 give 63.75, which becomes byte
    // 63.
    float v = factor * volume * 255.0f;
    // Written as a negation so that NaN also ends up as 0; a plain `v <= 0` would let it through
    // to the cast.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : static_cast<int>(v);
}

/// Real entries are taken as they are, integer entries converted; other kinds are ignored.
bool ReadDistance(const TDataManagerContainer* container, const char* key, float& value)
{
    // Every false return leaves the value untouched, so the caller's default survives a missing
    // key or an entry of another kind.
    const TDataManagerContainer::TDataEntry* entry = container->FindEntry(key);
    if (!entry)
        return false;
    if (const float* real = entry->AsReal())
    {
        value = *real;
        return true;
    }
    if (const int32_t* integer = entry->AsInteger())
    {
        value = static_cast<float>(*integer);
        return true;
    }
    return false;
}
} // namespace

// ---- TsFModSound ------------------------------------------------------------------------------

void TsFModSound::SetVolume(int32_t channel, float volume)
{
    if (channel != -1)
        FSOUND_SetVolume(channel, ToFmodVolume(TsFModGetSoundSettings().soundVolume, volume));
}

// Divides the settings factor out again, so the result is on SetVolume's scale. The byte's lost
// fraction shows: with a sound volume of 0.5, setting 0.5 stores 63, and 63 / 127.5 reads back as
// about 0.494.
float TsFModSound::GetVolume(int32_t channel)
{
    if (channel == -1)
        return -1.0f;
    float factor = TsFModGetSoundSettings().soundVolume;
    // With a factor of zero the set volume cannot be recovered from the byte, and the division
    // must not happen, so the answer is 0.
    return factor > 0.0f ? static_cast<float>(FSOUND_GetVolume(channel)) / (factor * 255.0f) : 0.0f;
}

// ---- Samples -------------------------------------------------------------------------------------

TsFModSample::~TsFModSample()
{
    // A sample the layer already dropped at its close is unknown to it and left alone.
    if (mSample)
        FSOUND_Sample_Free(mSample);
}

int32_t TsFModSample::Play()
{
    if (!mSample)
        return -1;
    int32_t channel = FSOUND_PlaySound(FSOUND_FREE, mSample);
    if (channel != -1)
    {
        // Brings the new channel to the sound volume of the settings at once, instead of the
        // sample's own default volume.
        SetVolume(channel, 1.0f);
        mFlags |= kPlaying;
    }
    return channel;
}

int32_t TsFModSample::IsPlayedOn(int32_t channel)
{
    // Without the test of mSample, an object with no sample would match the null that FMOD gives
    // for a channel without one.
    return mSample && channel != -1 && FSOUND_GetCurrentSample(channel) == mSample ? 1 : 0;
}

void TsFModSample::UpdatePlayState(int32_t channel)
{
    if (channel == -1)
        return;
    // A looping sample keeps kPlaying until Stop, whatever FMOD says of the channel; for the
    // others the flag goes once the channel has fallen silent.
    unsigned int loop = FSOUND_GetLoopMode(channel);
    if (!(loop & (FSOUND_LOOP_NORMAL | FSOUND_LOOP_BIDI)) && !FSOUND_IsPlaying(channel))
        mFlags &= ~kPlaying;
}

void TsFModSample::Stop(int32_t channel)
{
    if (channel != -1)
        FSOUND_StopSound(channel);
    mFlags &= ~kPlaying;
}

// Sample count divided by the default frequency: 22050 samples at 44100 Hz are 0.5 s. A pitch
// change on a playing channel does not count.
float TsFModSample::GetLength()
{
    int frequency = 0;
    if (!mSample || !FSOUND_Sample_GetDefaults(mSample, &frequency, nullptr, nullptr, nullptr) || frequency <= 0)
        return -1.0f;
    return static_cast<float>(static_cast<double>(FSOUND_Sample_GetLength(mSample)) / frequency);
}

int TsFModSample::LoadSample(HbStream* stream, const char* name, uint32_t mode)
{
    std::string path;
    int32_t offset = 0, length = 0;
    if (!TsFModLocateSoundFile(stream, name, path, offset, length))
        return 0;
    // For a packed sound the path is the archive's, and offset and length pick the entry's bytes.
    // For a loose file both are 0, which FMOD takes as the whole file.
    mSample = FSOUND_Sample_Load(FSOUND_FREE, path.c_str(), mode, offset, length);
    if (!mSample)
        return 0;
    mName = name;
    // Looping is off before either Load looks for a description, so a sound without one plays
    // once.
    FSOUND_Sample_SetMode(mSample, FSOUND_LOOP_OFF);
    return 1;
}

int TsFModSample::Load(HbStream* stream, const char* name)
{
    if (!TsFModIsEnabled() || !LoadSample(stream, name, FSOUND_HW2D))
        return 0;
    FSOUND_Sample_SetMinMaxDistance(mSample, 0.1f, 0.1f);
    TsFModSoundDescription description;
    // This also runs when the description held other keys but no loop mode; loopMode is then still
    // 1, FMOD's "loop off". Distances in the description have no effect on a 2D sample.
    if (TsFModReadSoundDescription(name, description))
        FSOUND_Sample_SetMode(mSample, static_cast<unsigned int>(description.loopMode));
    return 1;
}

int TsFMod3DSample::Load(HbStream* stream, const char* name)
{
    if (!TsFModIsEnabled() || !LoadSample(stream, name, FSOUND_HW3D))
        return 0;
    FSOUND_Sample_SetMinMaxDistance(mSample, 1500.0f, FLT_MAX);
    TsFModSoundDescription description;
    // Preset because the reader overwrites just the keys it finds: with a "3D_MIN_DIST" of 300
    // alone, the sample gets 300 and FLT_MAX rather than 300 and 0.
    description.minDistance = 1500.0f;
    description.maxDistance = FLT_MAX;
    if (TsFModReadSoundDescription(name, description))
    {
        FSOUND_Sample_SetMode(mSample, static_cast<unsigned int>(description.loopMode));
        FSOUND_Sample_SetMinMaxDistance(mSample, description.minDistance, description.maxDistance);
    }
    return 1;
}

// ---- Streams --------------------------------------------------------------------------------------

TsFModStream::TsFModStream()
{
    mFlags |= kSinglePlay;
}

TsFModStream::~TsFModStream()
{
    // A stream still open is stopped and closed, so that FMOD does not keep it.
    if (mHandle)
    {
        FSOUND_Stream_Stop(mHandle);
        FSOUND_Stream_Close(mHandle);
        mHandle = nullptr;
    }
}

// Finds the bytes and queues the open without touching FMOD's stream functions; the opening itself
// starts when Step reaches the command.
int TsFModStream::Load(HbStream* stream, const char* name)
{
    if (!TsFModIsEnabled() || !TsFModLocateSoundFile(stream, name, mPath, mOffset, mLength))
        return 0;
    mName = name;
    mLoopMode = FSOUND_LOOP_OFF;
    mVolumeMode = 0;
    TsFModSoundDescription description;
    if (TsFModReadSoundDescription(name, description))
    {
        mLoopMode = static_cast<uint32_t>(description.loopMode);
        mVolumeMode = description.volumeMode;
    }
    ClearQueue();
    Push(kOpen);
    return 1;
}

void TsFModStream::Push(int32_t command)
{
    if (mQueued < kQueueRoom)
        mQueue[mQueued++] = command;
}

// Moves the rest down by one so that mQueue[0] stays the front: open, play becomes play.
void TsFModStream::Pop()
{
    if (mQueued <= 0)
        return;
    --mQueued;
    for (int32_t i = 0; i < mQueued; ++i)
        mQueue[i] = mQueue[i + 1];
}

int32_t TsFModStream::FrontCommand() const
{
    return mQueued > 0 ? mQueue[0] : -1;
}

// The returned channel is -1 until Step has worked the queued play, so a caller gets the real one
// later through GetChannel. On a stream already playing, the extra play is popped by Step without
// a restart.
int32_t TsFModStream::QueuePlay()
{
    // Played again after its close: open anew on a fresh channel.
    if (!mHandle && mQueued == 0)
    {
        // The close leaves the old channel number in place. Step takes any number but -1 as
        // "already started", so without this reset the reopened stream would not be played.
        mChannel = -1;
        Push(kOpen);
    }
    if (BackCommand() != kPlay)
        Push(kPlay);
    return mChannel;
}

void TsFModStream::QueueStop()
{
    // A closed stream with nothing pending has nothing to stop.
    if (!mHandle && mQueued == 0 && !(mFlags & kPlaying))
        return;
    // Dropping the waiting commands means that a stop given while the stream is still opening also
    // cancels its pending play.
    ClearQueue();
    Push(kStop);
}

// Works on the front command and leaves it there while FMOD is not ready, so the next call tries
// it again and no call waits. A plain run goes open, play, empty queue while it sounds, then stop
// and close.
void TsFModStream::Step()
{
    switch (FrontCommand())
    {
    case -1:
        // An empty queue means the stream was started earlier. Once its channel is silent it
        // queues its own stop, which leads on to the close; for a stream already closed QueueStop
        // returns without queueing.
        if (mChannel == -1 || !FSOUND_IsPlaying(mChannel))
            QueueStop();
        break;
    case kOpen:
        mFlags |= kPlaying;
        if (!mHandle)
            mHandle = FSOUND_Stream_Open(mPath.c_str(), kStreamOpenMode, mOffset, mLength);
        if (mHandle)
        {
            // The non-blocking open goes on in the background: 0 means ready, and other states
            // except failure mean waiting. The loop mode and the pop have to come after it is
            // ready.
            int state = FSOUND_Stream_GetOpenState(mHandle);
            if (state == FSOUND_OPENSTATE_FAILED)
            {
                // Clearing also removes a waiting play, which would otherwise run on a stream that
                // failed to open.
                ClearQueue();
                Push(kClose);
            }
            else if (state == 0)
            {
                FSOUND_Stream_SetMode(mHandle, FSOUND_Stream_GetMode(mHandle) | mLoopMode);
                Pop();
            }
        }
        break;
    case kPlay:
        // Starting takes two steps: the first gets the channel, the next sees it and pops. A start
        // that gives -1 is thereby tried again.
        if (mChannel == -1)
            mChannel = FSOUND_Stream_Play(FSOUND_FREE, mHandle);
        else
            Pop();
        break;
    case kStop:
        if (mHandle)
        {
            // A stream whose open failed has nothing to stop: waiting on it would never end.
            int state = FSOUND_Stream_GetOpenState(mHandle);
            if (state != FSOUND_OPENSTATE_FAILED && (state != 0 || !FSOUND_Stream_Stop(mHandle)))
                break;
        }
        Pop();
        Push(kClose);
        break;
    case kClose:
        if (mHandle)
        {
            // A failed open also has a nonzero state, but no channel, since its play was dropped;
            // it must get past this test to be closed.
            if (FSOUND_Stream_GetOpenState(mHandle) != 0 && mChannel != -1)
                break;
            if (!FSOUND_Stream_Close(mHandle))
                break;
            mHandle = nullptr;
        }
        mFlags &= ~kPlaying;
        Pop();
        break;
    default:
        Pop();
        break;
    }
}

// Measured once and kept, since the bytes stay the same: 5000 ms become 5.0. The stream's own
// handle serves when its open has finished, otherwise a separate probe that leaves handle and
// queue alone.
float TsFModStream::GetLength()
{
    if (mMeasuredLength >= 0.0f)
        return mMeasuredLength;
    if (mHandle && FSOUND_Stream_GetOpenState(mHandle) == 0)
    {
        mMeasuredLength = static_cast<float>(FSOUND_Stream_GetLengthMs(mHandle)) * 0.001f;
        return mMeasuredLength;
    }
    if (!TsFModIsEnabled() || mPath.empty())
        return -1.0f;
    // Not open yet (or no longer): a blocking open of its own measures it.
    FSOUND_STREAM* probe = FSOUND_Stream_Open(mPath.c_str(), FSOUND_HW2D, mOffset, mLength);
    if (!probe)
        return -1.0f;
    mMeasuredLength = static_cast<float>(FSOUND_Stream_GetLengthMs(probe)) * 0.001f;
    FSOUND_Stream_Close(probe);
    return mMeasuredLength;
}

float TsFModStream::VolumeFactor() const
{
    const TsFModSoundSettings& settings = TsFModGetSoundSettings();
    return mVolumeMode == 1 ? settings.soundVolume : mVolumeMode == 2 ? settings.musicVolume : 1.0f;
}

// The channel argument is not used; the stream's own mChannel counts. Volume mode 0 leaves the
// channel's volume as FMOD set it, and a stream about to stop or close is not changed any more.
void TsFModStream::SetVolume(int32_t channel, float volume)
{
    int32_t front = FrontCommand();
    if (mVolumeMode == 0 || front == kStop || front == kClose || mChannel == -1)
        return;
    FSOUND_SetVolume(mChannel, ToFmodVolume(VolumeFactor(), volume));
}

float TsFModStream::GetVolume(int32_t channel)
{
    int32_t front = FrontCommand();
    if (front == kStop || front == kClose || mChannel == -1)
        return -1.0f;
    if (mVolumeMode == 0)
        return 1.0f;
    float factor = VolumeFactor();
    return factor > 0.0f ? static_cast<float>(FSOUND_GetVolume(mChannel)) / (factor * 255.0f) : 0.0f;
}

// ---- Files and descriptions -------------------------------------------------------------------

int32_t TsFModLocateSoundFile(HbStream* stream, const char* identifier, std::string& path, int32_t& offset,
                              int32_t& length)
{
    HbResourceStream* resource = HbResourceStream::From(stream);
    HbFile* file = resource ? resource->GetFile() : nullptr;
    if (!file)
        return 0;
    offset = 0;
    length = 0;
    if (HbPackArchive* root = HbPackEntryRootArchive(file))
    {
        int64_t start = 0, end = 0;
        // FMOD takes 32-bit offsets and lengths, so a range beyond INT32_MAX is refused here
        // instead of being cut by the casts below. A range from 1000 to 5000 gives offset 1000 and
        // length 4000.
        if (!HbPackEntryAbsoluteRange(file, &start, &end) || start < 0 || end < start || start > INT32_MAX ||
            end - start > INT32_MAX)
            return 0;
        path = HbPathResolveOnDisk(root->GetName().c_str());
        offset = static_cast<int32_t>(start);
        length = static_cast<int32_t>(end - start);
        return 1;
    }
    HbResourceManager* manager = HbResourceManager::Instance();
    if (!manager || !identifier)
        return 0;
    path = HbPathResolveOnDisk(manager->GetPath(identifier));
    return path.empty() ? 0 : 1;
}

int32_t TsFModReadSoundDescription(const char* identifier, TsFModSoundDescription& description)
{
    TDataManagerContainer* root = HbDataManager::Root();
    TDataManagerContainer* sounds = root ? root->FindContainer("SOUNDS") : nullptr;
    if (!sounds || !identifier)
        return 0;
    std::string name = identifier;
    // Numbered variants share one description: "DOOR_01" and "DOOR_02" both read "DOOR", and
    // "A_B_02" reads "A_B". A name without an underscore is used whole.
    size_t underscore = name.rfind('_');
    if (underscore != std::string::npos)
        name.resize(underscore);
    const TDataManagerContainer* child = sounds->FindContainer(name.c_str());
    if (!child)
        return 0;
    int32_t found = 0;
    if (ReadDistance(child, "3D_MIN_DIST", description.minDistance))
        found = 1;
    if (ReadDistance(child, "3D_MAX_DIST", description.maxDistance))
        found = 1;
    std::string text;
    if (child->GetString("LOOP_MODE", text))
    {
        // These are FMOD's own loop bits (normal 2, bidirectional 4, off 1), because the loaders
        // hand the number straight to FMOD. Unknown text means no loop.
        description.loopMode = text == "NORMAL" ? 2 : text == "BIDI" ? 4 : 1;
        found = 1;
    }
    if (child->GetString("VOLUME_MODE", text))
    {
        // Used by streams, where it picks the settings volume in VolumeFactor; unknown text gives
        // 0, no scaling.
        description.volumeMode = text == "MUSIC" ? 2 : text == "SOUND" ? 1 : 0;
        found = 1;
    }
    return found;
}
