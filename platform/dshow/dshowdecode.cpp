// The decoder behind the filter graph, the clip encoder of the test hooks and the bare
// decoder the benchmark compares with: libavformat, libavcodec and libswscale, loaded when the
// first video is opened. Their closure is about a hundred shared libraries, which the dynamic
// loader would otherwise relocate at every start of the game, video or not.
#include "dshow_local.h"
#include "dshowtesthooks.h"

// Turns a video file into 24-bit picture rows with start times in 100 ns units. VideoReader does
// the work for both Decoder and BareDecoder: Open picks the first video stream and fixes the
// output size, then each Next runs Decode and Convert, and Decoder::Next adds the time from
// FrameStart. Open must have succeeded before the other calls, since they use the contexts it
// creates. Library calls go through the function table that LoadAv fills under gAvLock, and the
// two clip writers at the end use that same table to encode files.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswscale/version.h>
}

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{

// ---- The libraries, loaded on first use ------------------------------------------------------

#define HB_AV_FUNCTIONS(X)                                                                                             \
    X(av_frame_alloc)                                                                                                  \
    X(av_frame_free)                                                                                                   \
    X(av_frame_get_buffer)                                                                                             \
    X(av_frame_make_writable)                                                                                          \
    X(av_frame_unref)                                                                                                  \
    X(av_log_set_level)                                                                                                \
    X(av_rescale)                                                                                                      \
    X(av_rescale_q)                                                                                                    \
    X(av_packet_alloc)                                                                                                 \
    X(av_packet_free)                                                                                                  \
    X(av_packet_rescale_ts)                                                                                            \
    X(av_packet_unref)                                                                                                 \
    X(avcodec_alloc_context3)                                                                                          \
    X(avcodec_find_decoder)                                                                                            \
    X(avcodec_find_encoder)                                                                                            \
    X(avcodec_flush_buffers)                                                                                           \
    X(avcodec_free_context)                                                                                            \
    X(avcodec_open2)                                                                                                   \
    X(avcodec_parameters_from_context)                                                                                 \
    X(avcodec_parameters_to_context)                                                                                   \
    X(avcodec_receive_frame)                                                                                           \
    X(avcodec_receive_packet)                                                                                          \
    X(avcodec_send_frame)                                                                                              \
    X(avcodec_send_packet)                                                                                             \
    X(av_interleaved_write_frame)                                                                                      \
    X(av_read_frame)                                                                                                   \
    X(av_seek_frame)                                                                                                   \
    X(av_write_trailer)                                                                                                \
    X(avformat_alloc_output_context2)                                                                                  \
    X(avformat_close_input)                                                                                            \
    X(avformat_find_stream_info)                                                                                       \
    X(avformat_free_context)                                                                                           \
    X(avformat_new_stream)                                                                                             \
    X(avformat_open_input)                                                                                             \
    X(avformat_write_header)                                                                                           \
    X(avio_closep)                                                                                                     \
    X(avio_open)                                                                                                       \
    X(sws_freeContext)                                                                                                 \
    X(sws_getCachedContext)                                                                                            \
    X(sws_scale)

/// The functions the layer calls, taken from the libraries its headers were compiled with.
struct AvFunctions
{
// Each member takes its pointer type from the header's declaration, so calls through the table are
// type-checked like direct ones. The leading :: names the global function, not the member being
// declared.
#define HB_AV_MEMBER(name) decltype(&::name) name = nullptr;
    HB_AV_FUNCTIONS(HB_AV_MEMBER)
#undef HB_AV_MEMBER
};

// Two steps are needed: HB_AV_SONAME expands the version macro first and HB_AV_TEXT then quotes
// the result. With a major of 58, "avutil" becomes "libavutil.so.58"; quoting in one step would
// give the macro's name instead.
#define HB_AV_TEXT(x) #x
#define HB_AV_SONAME(lib, major) "lib" lib ".so." HB_AV_TEXT(major)

// Guards the gAv variables below. Readers call through the table without the lock, which works
// because the table is filled only once.
std::mutex gAvLock;
// Set before the attempt, so a failed load is not repeated; UseVideoLibraries clears it.
bool gAvTried = false;
AvFunctions gAvLoaded;
/// Null until the libraries are loaded; every user keeps the pointer LoadAv gave it.
const AvFunctions* gAv = nullptr;
std::string gAvFailure;
std::vector<std::string> gAvNames = {HB_AV_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
                                     HB_AV_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
                                     HB_AV_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
                                     HB_AV_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR)};

/// The functions, loading the libraries on the first call; null, with the reason in
/// gAvFailure, when one cannot be loaded or lacks a function. A failure is final for the run:
/// the libraries cannot appear while it lasts.
const AvFunctions* LoadAv()
{
    // Held for the whole load, so a second thread opening a video waits here and then gets the
    // finished result.
    std::lock_guard<std::mutex> guard(gAvLock);
    if (gAvTried)
        return gAv;
    gAvTried = true;
    std::vector<void*> handles;
    for (const std::string& name : gAvNames)
    {
        // Kept open for the rest of the run: the decoders' threads and their contexts need them.
        void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
        {
            // dlerror hands its message out once and then forgets it, so it is read a single time
            // and copied into the string.
            const char* why = dlerror();
            gAvFailure = why ? why : name + ": cannot be loaded";
            return nullptr;
        }
        handles.push_back(handle);
    }
    // Filled locally and published only when every name was found, so no caller can see a table
    // with null entries.
    AvFunctions loaded;
    bool complete = true;
// Looks a name up in each library in turn and keeps the first hit, so the list need not say which
// library owns which function. The test of complete makes the message name the first missing
// function, not the last.
#define HB_AV_FIND(name)                                                                                               \
    for (void* handle : handles)                                                                                       \
        if (!loaded.name)                                                                                              \
            loaded.name = reinterpret_cast<decltype(loaded.name)>(dlsym(handle, #name));                               \
    if (!loaded.name && complete)                                                                                      \
    {                                                                                                                  \
        complete = false;                                                                                              \
        gAvFailure = std::string("no function ") + #name + " in the video libraries";                                  \
    }
    HB_AV_FUNCTIONS(HB_AV_FIND)
#undef HB_AV_FIND
    if (!complete)
        return nullptr;
    // Filled once: readers and their threads keep using the functions whatever a test does
    // with the names later (the same libraries give the same addresses).
    if (!gAvLoaded.av_log_set_level)
        gAvLoaded = loaded;
    gAv = &gAvLoaded;
    // The library's own messages have no sink here; failures come back as results.
    gAv->av_log_set_level(AV_LOG_QUIET);
    return gAv;
}

// Takes gAvLock itself, and the mutex is not recursive, so it must not be called with the lock
// held. VideoReader::Open calls it after LoadAv has returned.
std::string AvFailure()
{
    std::lock_guard<std::mutex> guard(gAvLock);
    return gAvFailure;
}


// REFERENCE_TIME counts 100 ns units, ten million to the second.
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

/// One open video stream with its decoder and the converter to 24-bit rows.
struct VideoReader
{
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    // Set once the file has no more packets and the decoder has been told so; from then on Decode
    // only collects the frames still held back.
    bool draining = false;
    // The timestamp that counts as time zero, set by the first frame that has one. Rewind keeps
    // it, so a second pass gives the same times as the first.
    int64_t firstPts = AV_NOPTS_VALUE;
    /// The picture size the stream opened with: what every frame is delivered at.
    int width = 0;
    int height = 0;

    /// The libraries this reader's objects came from; null when it made none.
    const AvFunctions* av = nullptr;

    // Also cleans up after an Open that stopped halfway: the members not reached are still null,
    // which these free functions accept.
    ~VideoReader()
    {
        if (!av)
            return;
        av->sws_freeContext(scaler);
        av->av_frame_free(&frame);
        av->av_packet_free(&packet);
        av->avcodec_free_context(&codec);
        av->avformat_close_input(&format);
    }

    // Meant to be called once per reader, since it overwrites the pointers without freeing earlier
    // ones. After a failure the objects made so far stay in the members for the destructor.
    HRESULT Open(const std::string& path)
    {
        struct stat info;
        // Checked before LoadAv, so a missing file or a directory gets its own result and does not
        // cause the libraries to be loaded.
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return HRESULT_FILE_NOT_FOUND;
        av = LoadAv();
        if (!av)
        {
            // The only word the player gets of why the video did not play.
            std::fprintf(stderr, "video %s not played: %s\n", path.c_str(), AvFailure().c_str());
            return VFW_E_CANNOT_RENDER;
        }
        if (av->avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
            return VFW_E_UNKNOWN_FILE_TYPE;
        // Reads ahead into the file where the header alone does not describe the streams; the
        // codec and size checks below rely on what it fills in.
        if (av->avformat_find_stream_info(format, nullptr) < 0)
            return VFW_E_UNKNOWN_FILE_TYPE;
        // The first video stream wins and later ones are ignored. A file with sound only leaves
        // stream at -1 and is refused below.
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            {
                stream = int(i);
                break;
            }
        if (stream < 0)
            return VFW_E_CANNOT_RENDER;
        const AVCodecParameters* parameters = format->streams[stream]->codecpar;
        const AVCodec* decoder = av->avcodec_find_decoder(parameters->codec_id);
        // A size of zero or less is refused here because callers compute their row buffers from
        // it.
        if (!decoder || parameters->width <= 0 || parameters->height <= 0)
            return VFW_E_CANNOT_RENDER;
        codec = av->avcodec_alloc_context3(decoder);
        if (!codec || av->avcodec_parameters_to_context(codec, parameters) < 0)
            return E_OUTOFMEMORY;
        // One thread: frames come out in order and without the decoder's own pool.
        codec->thread_count = 1;
        if (av->avcodec_open2(codec, decoder, nullptr) < 0)
            return VFW_E_CANNOT_RENDER;
        packet = av->av_packet_alloc();
        frame = av->av_frame_alloc();
        if (!packet || !frame)
            return E_OUTOFMEMORY;
        width = codec->width;
        height = codec->height;
        return S_OK;
    }

    int Width() const { return width; }
    int Height() const { return height; }

    /// The next decoded frame in `frame`; false at the end or on an error.
    bool Decode()
    {
        // Asks the decoder for a frame before feeding it, because one packet may yield no frame or
        // several. Only when it answers EAGAIN is another packet read, and packets of other
        // streams are dropped on the way.
        for (;;)
        {
            int received = av->avcodec_receive_frame(codec, frame);
            if (received == 0)
                return true;
            if (received != AVERROR(EAGAIN))
                return false;
            // Nothing can be fed after the flush, so a decoder still asking for input ends the
            // stream here instead of looping.
            if (draining)
                return false;
            int read = av->av_read_frame(format, packet);
            // A read error is treated like the end of the file: frames the decoder already holds
            // are still delivered before Decode returns false.
            if (read < 0)
            {
                draining = true;
                // A null packet switches the decoder to draining, so frames it kept back for
                // reordering come out on the next rounds.
                if (av->avcodec_send_packet(codec, nullptr) < 0)
                    return false;
                continue;
            }
            if (packet->stream_index == stream)
            {
                int sent = av->avcodec_send_packet(codec, packet);
                // The decoder keeps its own reference to the data if it needs one, so the packet
                // is released whether or not the send succeeded.
                av->av_packet_unref(packet);
                if (sent < 0 && sent != AVERROR(EAGAIN))
                    return false;
            }
            else
                av->av_packet_unref(packet);
        }
    }

    /// The decoded frame as 24-bit rows of the opened size: a picture whose size changed
    /// mid-stream is scaled to it, since the rows were sized when the stream opened.
    bool Convert(uint8_t* rows, int pitch, bool bottomUp)
    {
        if (frame->width <= 0 || frame->height <= 0)
            return false;
        // Returns the same converter while size and format stay the same, and otherwise frees it
        // and makes a new one. The result must therefore replace the old pointer. BGR24 puts blue
        // first in memory, as 24-bit bitmap rows have it.
        scaler = av->sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                                      AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr);
        if (!scaler)
            return false;
        // BGR24 is a packed format, so only the first of the four planes is used.
        uint8_t* target[4] = {rows, nullptr, nullptr, nullptr};
        int stride[4] = {pitch, 0, 0, 0};
        if (bottomUp)
        {
            // Writing starts at the last row and walks backwards. With a height of 3 and a pitch
            // of 8, the picture's top row lands at offset 16, the next at 8 and the bottom one at
            // 0.
            target[0] = rows + size_t(height - 1) * size_t(pitch);
            stride[0] = -pitch;
        }
        av->sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, target, stride);
        return true;
    }

    // The time of the frame Decode left in frame, counted from firstPts. In a stream with a time
    // base of 1/1000 and firstPts 1000, a timestamp of 1040 gives 40 ticks, or 400000 units. A
    // frame without a timestamp gets 0.
    REFERENCE_TIME FrameStart()
    {
        int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            return 0;
        if (firstPts == AV_NOPTS_VALUE)
        {
            int64_t start = format->streams[stream]->start_time;
            // The stream's declared start is used only if it is not later than this frame, so the
            // first time is never negative. With start 0 and a first timestamp of 40 the gap of 40
            // ticks is kept; with start 80 the frame itself becomes zero.
            firstPts = start != AV_NOPTS_VALUE && start <= pts ? start : pts;
        }
        return av->av_rescale_q(pts - firstPts, format->streams[stream]->time_base, AVRational{1, int(kUnitsPerSecond)});
    }

    // Goes back to the stream's start, or to timestamp 0 if it declares none. The scaler, the
    // opened size and firstPts stay as they are.
    bool Rewind()
    {
        draining = false;
        // The backward flag lets the seek land on a key frame at or before the target, from which
        // decoding can begin.
        if (av->av_seek_frame(format, stream,
                          format->streams[stream]->start_time == AV_NOPTS_VALUE ? 0
                                                                                : format->streams[stream]->start_time,
                          AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        // Drops frames and references from the old position. It also ends the draining state;
        // without it a decoder that had reached the end would accept no more packets.
        av->avcodec_flush_buffers(codec);
        return true;
    }
};

// Three bytes per pixel, rounded up to a multiple of four as bitmap rows require: a width of 5
// needs 15 bytes and gets 16, a width of 4 needs 12 and stays at 12.
int RowPitch(int width)
{
    return (3 * width + 3) & ~3;
}

} // namespace

namespace dshow
{

struct Decoder::State
{
    VideoReader reader;
};

Decoder::Decoder() : mState(std::make_unique<State>()) {}
// Defaulted here and not in the class, because State must be a complete type where its owner
// destroys it.
Decoder::~Decoder() = default;

HRESULT Decoder::Open(const std::string& path)
{
    return mState->reader.Open(path);
}

int Decoder::Width() const
{
    return mState->reader.Width();
}

int Decoder::Height() const
{
    return mState->reader.Height();
}

// Derived from the average frame rate, or from r_frame_rate if there is no average: 25/1 gives
// 400000 and 30000/1001 gives 333667. The result is 0 when neither is usable. Needs a successful
// Open, since it reads the stream directly.
REFERENCE_TIME Decoder::AvgTimePerFrame() const
{
    AVStream* stream = mState->reader.format->streams[mState->reader.stream];
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    return mState->reader.av->av_rescale(kUnitsPerSecond, rate.den, rate.num);
}

// Prefers the stream's own duration, in its time base, and falls back to the container's, in
// microseconds: 2500000 there becomes 25000000 units. A result of 0 means unknown, and the graph
// then does not limit its position to it.
REFERENCE_TIME Decoder::Duration() const
{
    const VideoReader& reader = mState->reader;
    AVStream* stream = reader.format->streams[reader.stream];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return reader.av->av_rescale_q(stream->duration, stream->time_base, AVRational{1, int(kUnitsPerSecond)});
    if (reader.format->duration != AV_NOPTS_VALUE && reader.format->duration > 0)
        return reader.av->av_rescale(reader.format->duration, kUnitsPerSecond, AV_TIME_BASE);
    return 0;
}

// The rows must have room for pitch times the opened height, whatever size the frame itself has.
// The start time is written only on success and the pointer must not be null. False means the end
// of the stream as well as an error.
bool Decoder::Next(uint8_t* rows, int pitch, bool bottomUp, REFERENCE_TIME* start)
{
    VideoReader& reader = mState->reader;
    if (!reader.Decode() || !reader.Convert(rows, pitch, bottomUp))
        return false;
    *start = reader.FrameStart();
    return true;
}

// Works on the same reader as Next and takes no lock. The graph therefore calls it only once its
// decode thread has ended, and otherwise puts the rewind off until the next cue.
bool Decoder::Rewind()
{
    return mState->reader.Rewind();
}

// Turns a Windows-style path into one that exists on disk, where it can. With "video/intro.avi" on
// disk, "Video\Intro.AVI" first becomes "Video/Intro.AVI"; the current directory then supplies
// "video" and that directory supplies "intro.avi". A null path gives an empty string.
std::string DiskPath(LPCWSTR path)
{
    std::string text;
    for (const WCHAR* unit = path; unit && *unit; ++unit)
    {
        // The program widens single bytes; anything else has no place in an ASCII path.
        char c = *unit < 0x100 ? char(*unit) : '?';
        text.push_back(c == '\\' ? '/' : c);
    }
    struct stat info;
    // A path that exists as spelled is returned without listing any directory. Returning on empty
    // text also keeps the text[0] tests below valid.
    if (text.empty() || stat(text.c_str(), &info) == 0)
        return text;
    // Match each missing component ignoring case, as the content's file system did.
    std::string resolved = text[0] == '/' ? "/" : "";
    size_t begin = text[0] == '/' ? 1 : 0;
    // Ends once begin has passed the end of the text: the last component sets end to the size, and
    // begin then becomes size + 1.
    while (begin <= text.size())
    {
        size_t end = text.find('/', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(begin, end - begin);
        // Empty parts from doubled slashes are skipped, so "a//b" resolves as "a/b".
        if (!part.empty())
        {
            std::string candidate = resolved + part;
            // The exact spelling wins if it exists; the directory is searched only when it does
            // not. Of several names differing only in case, the first one readdir returns is
            // taken.
            if (stat(candidate.c_str(), &info) != 0)
                if (DIR* dir = opendir(resolved.empty() ? "." : resolved.c_str()))
                {
                    while (dirent* entry = readdir(dir))
                        if (strcasecmp(entry->d_name, part.c_str()) == 0)
                        {
                            candidate = resolved + entry->d_name;
                            break;
                        }
                    closedir(dir);
                }
            // Without a match the given spelling is kept, so the caller still gets a full path,
            // and opening it reports that the file was not found.
            resolved = candidate;
            if (end < text.size())
                resolved += '/';
        }
        begin = end + 1;
    }
    return resolved;
}

} // namespace dshow

namespace dshowtest
{

// Encodes the frames with FFV1, which is lossless, into a Matroska file, so a test can compare
// decoded pixels with what the callback gave. The callback gets frame, column and row and returns
// a colour with blue in the lowest byte. True means everything up to the trailer was written.
bool WriteClip(const std::string& path, int width, int height, int frames, int fps, const ClipPixel& pixel)
{
    const AvFunctions* av = LoadAv();
    if (width <= 0 || height <= 0 || frames <= 0 || fps <= 0 || !av)
        return false;
    const AVCodec* encoder = av->avcodec_find_encoder(AV_CODEC_ID_FFV1);
    AVFormatContext* output = nullptr;
    if (!encoder || av->avformat_alloc_output_context2(&output, nullptr, "matroska", path.c_str()) < 0)
        return false;
    bool ok = false;
    AVCodecContext* codec = av->avcodec_alloc_context3(encoder);
    AVFrame* frame = av->av_frame_alloc();
    AVPacket* packet = av->av_packet_alloc();
    AVStream* stream = av->avformat_new_stream(output, nullptr);
    // Writes out the packets the encoder has ready, which may be none after a given frame. It
    // returns false only on a write error; an encoder with nothing more to give is the normal end.
    auto drain = [&]()
    {
        while (av->avcodec_receive_packet(codec, packet) == 0)
        {
            // Timestamps leave the encoder as frame numbers, but the muxer may have picked its own
            // time base when the header was written. Matroska counts milliseconds, so at 25 frames
            // per second frame 3 is stored as 120.
            av->av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av->av_interleaved_write_frame(output, packet) < 0)
                return false;
        }
        return true;
    };
    if (codec && frame && packet && stream)
    {
        codec->width = width;
        codec->height = height;
        codec->pix_fmt = AV_PIX_FMT_BGR0; // lossless colours: no YUV round trip
        codec->time_base = AVRational{1, fps};
        codec->framerate = AVRational{fps, 1};
        codec->thread_count = 1;
        // Such containers keep the codec's setup data in the file header and not in the packets.
        // The flag must be set before avcodec_open2, which produces that data.
        if (output->oformat->flags & AVFMT_GLOBALHEADER)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        frame->format = AV_PIX_FMT_BGR0;
        frame->width = width;
        frame->height = height;
        // The order matters: the stream parameters are copied after the encoder is open, so they
        // include its setup data. The file is opened last, so a failure in the earlier steps does
        // not create it.
        if (av->avcodec_open2(codec, encoder, nullptr) >= 0 &&
            av->avcodec_parameters_from_context(stream->codecpar, codec) >= 0 && av->av_frame_get_buffer(frame, 0) >= 0 &&
            av->avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0)
        {
            stream->time_base = codec->time_base;
            stream->avg_frame_rate = codec->framerate;
            ok = av->avformat_write_header(output, nullptr) >= 0;
            for (int n = 0; ok && n < frames; ++n)
            {
                // The encoder may still hold a reference to the previous picture's buffer; this
                // gives the frame a buffer of its own before the pixels are overwritten.
                ok = av->av_frame_make_writable(frame) >= 0;
                for (int y = 0; ok && y < height; ++y)
                    for (int x = 0; x < width; ++x)
                    {
                        uint32_t rgb = pixel(n, x, y);
                        // Rows are addressed by linesize and not by 4 * width, because the buffer
                        // may be padded for alignment.
                        uint8_t* p = frame->data[0] + size_t(y) * size_t(frame->linesize[0]) + 4 * size_t(x);
                        // Blue comes first in BGR0: the colour 0x112233 is stored as 33 22 11 00.
                        p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16), p[3] = 0;
                    }
                frame->pts = n;
                ok = ok && av->avcodec_send_frame(codec, frame) >= 0 && drain();
            }
            // A null frame flushes the encoder, and its remaining packets must be written before
            // the trailer completes the file.
            ok = ok && av->avcodec_send_frame(codec, nullptr) >= 0 && drain() && av->av_write_trailer(output) >= 0;
            av->avio_closep(&output->pb);
        }
    }
    av->av_packet_free(&packet);
    av->av_frame_free(&frame);
    av->avcodec_free_context(&codec);
    // Frees the stream as well, which belongs to the output context.
    av->avformat_free_context(output);
    return ok;
}

// Writes a clip whose picture size changes at frame number from, for testing that a reader keeps
// delivering the size it opened with. PNG suits this because each picture carries its own size.
// The stream header states the first size, even when from is 0 and no frame has it.
bool WriteResizingClip(const std::string& path, int width, int height, int from, int width2, int height2, int frames,
                       int fps, const ClipPixel& pixel)
{
    const AvFunctions* av = LoadAv();
    if (width <= 0 || height <= 0 || width2 <= 0 || height2 <= 0 || frames <= 0 || fps <= 0 || !av)
        return false;
    const AVCodec* encoder = av->avcodec_find_encoder(AV_CODEC_ID_PNG);
    AVFormatContext* output = nullptr;
    if (!encoder || av->avformat_alloc_output_context2(&output, nullptr, "matroska", path.c_str()) < 0)
        return false;
    // An encoder's size is fixed once it is opened, so each of the two sizes needs its own
    // context; both feed the same stream.
    AVCodecContext* codecs[2] = {av->avcodec_alloc_context3(encoder), av->avcodec_alloc_context3(encoder)};
    AVFrame* frame = av->av_frame_alloc();
    AVPacket* packet = av->av_packet_alloc();
    AVStream* stream = av->avformat_new_stream(output, nullptr);
    bool ok = codecs[0] && codecs[1] && frame && packet && stream;
    const int sizes[2][2] = {{width, height}, {width2, height2}};
    for (int c = 0; ok && c < 2; ++c)
    {
        codecs[c]->width = sizes[c][0];
        codecs[c]->height = sizes[c][1];
        codecs[c]->pix_fmt = AV_PIX_FMT_RGB24;
        codecs[c]->time_base = AVRational{1, fps};
        codecs[c]->thread_count = 1;
        ok = av->avcodec_open2(codecs[c], encoder, nullptr) >= 0;
    }
    ok = ok && av->avcodec_parameters_from_context(stream->codecpar, codecs[0]) >= 0 &&
         av->avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    if (ok)
    {
        stream->time_base = AVRational{1, fps};
        ok = av->avformat_write_header(output, nullptr) >= 0;
        for (int n = 0; ok && n < frames; ++n)
        {
            // With from at 3 and five frames, frames 0 to 2 use the first size, 3 and 4 the
            // second.
            AVCodecContext* codec = codecs[n < from ? 0 : 1];
            // Drops the last buffer so that one of the right size can be allocated. This also
            // resets the frame's fields, which is why format and size are set again on each round.
            av->av_frame_unref(frame);
            frame->format = AV_PIX_FMT_RGB24;
            frame->width = codec->width;
            frame->height = codec->height;
            ok = av->av_frame_get_buffer(frame, 0) >= 0;
            for (int y = 0; ok && y < frame->height; ++y)
                for (int x = 0; x < frame->width; ++x)
                {
                    uint32_t rgb = pixel(n, x, y);
                    uint8_t* p = frame->data[0] + size_t(y) * size_t(frame->linesize[0]) + 3 * size_t(x);
                    // RGB24 has red first, the reverse of the order in WriteClip: 0x112233 is
                    // stored as 11 22 33.
                    p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb);
                }
            frame->pts = n;
            ok = ok && av->avcodec_send_frame(codec, frame) >= 0;
            while (ok && av->avcodec_receive_packet(codec, packet) == 0)
            {
                // The PNG encoder returns each picture's packet at once, so the packet belongs to
                // frame n and both its times are that number. For the same reason no flush follows
                // the loop.
                packet->pts = packet->dts = n;
                av->av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
                packet->stream_index = stream->index;
                ok = av->av_interleaved_write_frame(output, packet) >= 0;
            }
        }
        ok = ok && av->av_write_trailer(output) >= 0;
        av->avio_closep(&output->pb);
    }
    av->av_packet_free(&packet);
    av->av_frame_free(&frame);
    av->avcodec_free_context(&codecs[0]);
    av->avcodec_free_context(&codecs[1]);
    av->avformat_free_context(output);
    return ok;
}

// Makes the next LoadAv try again with the given names, or with the defaults if the list is empty.
// A name that cannot be loaded makes later opens return VFW_E_CANNOT_RENDER. The filled table is
// left alone, since open readers still point to it.
void UseVideoLibraries(const std::vector<std::string>& names)
{
    std::lock_guard<std::mutex> guard(gAvLock);
    gAvNames = names.empty() ? std::vector<std::string>{HB_AV_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
                                                        HB_AV_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
                                                        HB_AV_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
                                                        HB_AV_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR)}
                             : names;
    gAvTried = false;
    gAv = nullptr;
    gAvFailure.clear();
}

// Only reports the state and never starts a load, so a test can check that nothing was loaded
// before the first video.
bool VideoLibrariesLoaded()
{
    std::lock_guard<std::mutex> guard(gAvLock);
    return gAv != nullptr;
}

struct BareDecoder::State
{
    VideoReader reader;
};

BareDecoder::BareDecoder() : mState(std::make_unique<State>()) {}
BareDecoder::~BareDecoder() = default;

bool BareDecoder::Open(const std::string& path)
{
    // A fresh State closes the previous file and resets the position, so one BareDecoder can open
    // several files in turn.
    mState = std::make_unique<State>();
    return mState->reader.Open(path) == S_OK;
}

int BareDecoder::Width() const
{
    return mState->reader.Width();
}

int BareDecoder::Height() const
{
    return mState->reader.Height();
}

// Delivers bottom-up rows padded to four bytes, the layout the graph uses unless top-down is
// wanted, so both do the same conversion work. The vector is resized before decoding, so it has
// full size even when false is returned; passing the same one again avoids new allocations.
bool BareDecoder::Next(std::vector<uint8_t>* rows)
{
    VideoReader& reader = mState->reader;
    int pitch = RowPitch(reader.Width());
    rows->resize(size_t(pitch) * size_t(reader.Height()));
    return reader.Decode() && reader.Convert(rows->data(), pitch, true);
}

bool BareDecoder::Rewind()
{
    return mState->reader.Rewind();
}

} // namespace dshowtest
