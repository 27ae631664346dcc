// The readers' fuzz targets run at the main menu: each input is a file of one kind, read by the
// game's own reader while the game runs at its main menu (the renderer and every resource type
// up), and what it read used as the game uses it: a pack's entries read to their ends, a group
// loaded and a frame run over it, a texture and a text drawn for a frame, preferences applied,
// a drive file's events played for some frames (a quit taken back), a video opened and a few of
// its frames decoded. Where a target covers
// several kinds, the input's first byte chooses the kind and the rest is the file. Seeds are the
// content set's files of the kind, read from its packs, and what the game writes itself
// (preferences, a clip). The readers whose objects are used in play run at the stage
// (stagereaders.cpp).
#include "fuzzgame.h"
#include "stagereaders.h"

#include "contentset.h"
#include "dshowtesthooks.h"
#include "gamedrive.h"
#include "gameprefs.h"
#include "gameprofile.h"
#include "gamestatemanager.h"
#include "hbclock.h"
#include "hbfile.h"
#include "hbpack.h"
#include "hbresource.h"
#include "hbtext.h"
#include "image.h"
#include "pngimage.h"
#include "resourcegroups.h"
#include "tsvideo.h"
#include "w2dmenu.h"
#include "w2dsurface.h"
#include "w2dsurfacelist.h"
#include "w2dtextsurface.h"
#include "wrenderer.h"
#include "wvideoprefs.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Seeds = std::vector<std::pair<std::string, std::string>>;

// The resource type keys a target reads, by target.
struct Kinds
{
    const char* target;
    std::vector<const char*> keys;
};

const std::vector<Kinds>& ResourceTargets()
{
    static const std::vector<Kinds> targets = {
        {"texture", {"TEX"}},
        {"text", {"TXT"}},
    };
    return targets;
}

// The target being run or seeded.
const char* gTarget = "";

const Kinds* ResourceTarget()
{
    for (const Kinds& kinds : ResourceTargets())
        if (std::strcmp(kinds.target, gTarget) == 0)
            return &kinds;
    return nullptr;
}

bool Is(const char* name)
{
    return std::strcmp(gTarget, name) == 0;
}

std::string Safe(std::string id)
{
    for (char& c : id)
        if (c == '/' || c == '\\')
            c = '_';
    return id;
}

// Pictures the game's own PNG writer writes: 4- and 8-bit palettes with their transparency, and
// RGBA, odd sizes.
Seeds WrittenPictures()
{
    Seeds seeds;
    for (int32_t depth : {4, 8, 32})
    {
        Image* image = Image::Create(5 + depth / 4, 3 + depth / 8, depth);
        if (!image || !Image::AllocatePixels(image))
        {
            if (image)
                Image::Destroy(image);
            continue;
        }
        for (int32_t y = 0; y < image->height; ++y)
            for (int32_t x = 0; x < image->stride; ++x)
                image->pixels[y * image->stride + x] = uint8_t((x * 37 + y * 11) & (depth == 32 ? 255 : (1 << depth) - 1));
        if (depth != 32)
            for (int32_t j = 0; j < (1 << depth); ++j)
                for (int32_t c = 0; c < 4; ++c)
                    image->palette[4 * j + c] = uint8_t(j * (c + 3));
        const std::string file = fuzzgame::ScratchFolder() + "/written.png";
        if (Png::WriteImage(image, file.c_str()))
            seeds.emplace_back("written" + std::to_string(depth) + ".png", fuzzgame::ContentFile("../scratch/written.png"));
        std::remove(file.c_str());
        Image::Destroy(image);
    }
    return seeds;
}

struct PictureKind
{
    int colorType;
    std::vector<int> depths;
    int channels;
};

// One picture of the kind, depth and interlace through libpng, kept out of the caller's loops so
// that its error jump leaves none of their state to clobber.
bool WritePicture(const PictureKind& kind, int depth, int interlace, std::string* bytes)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(
        png, bytes,
        [](png_structp p, png_bytep data, size_t length)
        { static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), length); },
        nullptr);
    const png_uint_32 width = 7, height = 5;
    png_set_IHDR(png, info, width, height, depth, kind.colorType, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(size_t(1) << std::min(depth, 8));
    std::vector<png_byte> alpha(palette.size());
    for (size_t j = 0; j < palette.size(); ++j)
    {
        palette[j] = {png_byte(j * 40), png_byte(255 - j), png_byte(j * 7)};
        alpha[j] = png_byte(255 - j * 3);
    }
    if (kind.colorType == PNG_COLOR_TYPE_PALETTE)
    {
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        png_set_tRNS(png, info, alpha.data(), int(alpha.size()), nullptr);
    }
    else if (kind.colorType == PNG_COLOR_TYPE_GRAY || kind.colorType == PNG_COLOR_TYPE_RGB)
    {
        png_color_16 transparent = {0, 1, 1, 1, 1};
        png_set_tRNS(png, info, nullptr, 0, &transparent);
    }
    png_write_info(png, info);
    const size_t rowBytes = (size_t(width) * size_t(kind.channels) * size_t(depth) + 7) / 8;
    std::vector<png_byte> pixels(rowBytes * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = png_byte(i * 29 + 3);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels.data() + y * rowBytes;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Pictures of every colour type and bit depth PNG allows, plain and interlaced, written through
// libpng: the kinds the game's own writer never makes still reach its reader.
Seeds EveryPictureKind()
{
    const PictureKind kinds[] = {{PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, 1},
                                 {PNG_COLOR_TYPE_RGB, {8, 16}, 3},
                                 {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, 1},
                                 {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, 2},
                                 {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}, 4}};
    Seeds seeds;
    for (const PictureKind& kind : kinds)
        for (int depth : kind.depths)
            for (int interlace : {PNG_INTERLACE_NONE, PNG_INTERLACE_ADAM7})
            {
                std::string bytes;
                if (!WritePicture(kind, depth, interlace, &bytes))
                    continue;
                seeds.emplace_back("kind" + std::to_string(kind.colorType) + "-" + std::to_string(depth) +
                                       (interlace ? "-adam7" : "") + ".png",
                                   bytes);
            }
    return seeds;
}

Seeds MakeSeeds(const char* target)
{
    gTarget = target;
    Seeds seeds;
    if (Is("text"))
    {
        // The language groups' texts are written loose, not packed: the content's own, in English
        // and in French (accented letters), as the content builder writes them.
        const std::vector<std::string>& ids = ContentTextIds();
        for (size_t i = 0; i < ids.size(); i += 1 + ids.size() / 24)
            for (size_t language : {size_t(0), size_t(1)})
                seeds.emplace_back(Safe(ids[i]) + (language ? ".fr" : ".uk"), ContentText(ids[i], language) + "\r\n");
        return seeds;
    }
    if (const Kinds* kinds = ResourceTarget())
    {
        for (size_t k = 0; k < kinds->keys.size(); ++k)
            for (auto& [id, bytes] : fuzzgame::ContentResources(kinds->keys[k]))
                seeds.emplace_back(Safe(id), kinds->keys.size() > 1 ? std::string(1, char(k)) + bytes : bytes);
        if (Is("texture"))
        {
            for (auto& [name, bytes] : WrittenPictures())
                seeds.emplace_back(name, bytes);
            for (auto& [name, bytes] : EveryPictureKind())
                seeds.emplace_back(name, bytes);
        }
        return seeds;
    }
    if (Is("pack") || Is("group"))
    {
        for (const char* group : {"PERMANENT", "FRONTEND", "UK", "HERO", "W1L1", "W1L1S01", "loading"})
        {
            const std::string script = fuzzgame::ContentFile(std::string(group) + ".scr");
            const std::string pack = fuzzgame::ContentFile(std::string(group) + ".PAK");
            if (Is("pack") && !pack.empty())
                seeds.emplace_back(std::string(group) + ".PAK", pack);
            if (Is("group") && !script.empty())
            {
                const uint32_t length = uint32_t(script.size());
                std::string bytes(reinterpret_cast<const char*>(&length), 4);
                seeds.emplace_back(std::string(group), bytes + script + pack);
            }
        }
        return seeds;
    }
    if (Is("prefs"))
    {
        GamePrefs prefs;
        uint8_t game[GamePrefs::kFileSize];
        prefs.Encode(game);
        seeds.emplace_back("gprefs", std::string(1, '\0') + std::string(reinterpret_cast<char*>(game), sizeof(game)));
        WVideoPrefs video;
        video.settings = {1, 640, 480, WDisplaySettings::kDepth32};
        video.wantedGamma = 1.2f;
        if (video.Write())
            seeds.emplace_back("vprefs", std::string(1, '\1') + fuzzgame::ContentFile("../user/vprefs.dat"));
        return seeds;
    }
    if (Is("video"))
    {
        const std::string clip = fuzzgame::ScratchFolder() + "/seed.mkv";
        if (dshowtest::WriteClip(clip, 8, 6, 3, 10, [](int frame, int x, int y)
                                 { return uint32_t(frame * 0x402010 + x * 0x200010 + y * 0x1020); }))
            seeds.emplace_back("clip.mkv", fuzzgame::ContentFile("../scratch/seed.mkv"));
        std::remove(clip.c_str());
        return seeds;
    }
    if (Is("drive"))
    {
        for (const char* name : {"drive/main-menu.txt", "drive/mission.txt"})
            seeds.emplace_back(Safe(name), fuzzgame::ContentFile(name));
        return seeds;
    }
    return seeds;
}

void ReadPack(const uint8_t* data, size_t size)
{
    const std::string file = fuzzgame::ScratchFolder() + "/input.PAK";
    fuzzgame::WriteFile(file, data, size);
    HbPackArchive archive;
    if (!archive.Open(file.c_str(), "r"))
        return;
    // Every entry read to its end, as a resource's loader reads it.
    std::vector<std::string> names;
    HbPosition position = archive.GetIndex().GetStartPosition();
    while (position)
    {
        std::string key;
        void* value = nullptr;
        if (!archive.GetIndex().GetNextAssoc(position, key, value))
            break;
        if (!key.empty() && key.back() == '\n')
            key.pop_back();
        names.push_back(key);
    }
    for (const std::string& name : names)
        if (HbFile* entry = archive.OpenEntry(name, "rb"))
        {
            char buffer[4096];
            while (HbFileRead(buffer, 1, sizeof(buffer), entry) > 0)
            {
            }
            HbFileClose(entry);
        }
    archive.Close();
}

void ReadGroup(const uint8_t* data, size_t size)
{
    // The group's script, then its pack archive: the script's length first.
    uint32_t length = 0;
    if (size >= 4)
        std::memcpy(&length, data, 4);
    const size_t body = size >= 4 ? size - 4 : 0;
    if (length > body)
        length = uint32_t(body);
    const uint8_t* script = data + (size >= 4 ? 4 : size);
    fuzzgame::WriteFile(fuzzgame::ContentFolder() + "/FUZZGROUP.scr", script, length);
    fuzzgame::WriteFile(fuzzgame::ContentFolder() + "/FUZZGROUP.PAK", script + length, body - length);
    ResourceGroupLoad("FUZZGROUP", 0);
    ResourceGroupUnload("FUZZGROUP");
}

// The input under a resource id of its own (the resource manager caches by id), in a file whose
// name ends as the type's reader wants it: a texture's id names its picture up to the dot.
struct Declared
{
    std::string id;
    std::string file;

    Declared(const char* key, const uint8_t* data, size_t size, const char* extension)
    {
        static int counter = 0;
        id = "FUZZ" + std::to_string(++counter) + "_" + key;
        file = fuzzgame::ScratchFolder() + "/input" + std::to_string(counter % 4) + "." + extension;
        fuzzgame::WriteFile(file, data, size);
        HbResourceManager::Instance()->AddPath(id.c_str(), file.c_str());
    }
    ~Declared()
    {
        HbResourceManager::Instance()->RemovePath(id.c_str());
        std::remove(file.c_str());
    }
};

// A surface over the menu for one frame of the game, drawn with the menu's own surfaces.
void DrawForAFrame(W2dSurface* surface)
{
    WRenderer* renderer = WRenderer::Existing();
    W2dSurfaceList* list = renderer ? renderer->GetSurfaceList() : nullptr;
    if (list)
        list->Insert(surface);
    fuzzgame::Frames(1);
    if (list)
        list->Remove(surface);
}

void DrawTexture(const uint8_t* data, size_t size)
{
    Declared input("TEX", data, size, "png");
    // As a page's picture: the texture manager reads it for the surface, which draws it whole and
    // a corner of it stretched.
    auto* surface = new W2dTexturedSurface(input.id.c_str(), 0.1f, 0.1f, 0.3f, 0.3f, 50);
    surface->AddRef();
    if (surface->GetTexture())
    {
        const Vector2 corner[4] = {{0.0f, 0.25f}, {0.25f, 0.25f}, {0.25f, 0.0f}, {0.0f, 0.0f}};
        DrawForAFrame(surface);
        surface->SetUVs(corner);
        surface->SetRect(0.2f, 0.5f, 0.5f, 0.2f);
        DrawForAFrame(surface);
    }
    surface->Release();
}

void DrawText(const uint8_t* data, size_t size)
{
    Declared input("TXT", data, size, "txt");
    // Looked up by its id and drawn word-wrapped in the menu's font, as a page's text is.
    HbRoot* resource = HbResourceManager::Instance()->AcquireResource(input.id.c_str());
    if (auto* text = HbCastTo<HbText>(resource))
    {
        auto* surface = new W2dTextSurface(W2dMenu::kMenuFont, 0.05f, 0.6f, 0.9f, 0.3f, 50);
        surface->AddRef();
        surface->SetText(text->GetText().c_str());
        DrawForAFrame(surface);
        surface->Release();
        // The same text again in wide characters, as the menus hand it to the font.
        HbAsciiToWide(text->GetText().c_str());
    }
    if (resource)
        resource->Release();
}

void ApplyPrefs(const uint8_t* data, size_t size)
{
    const bool video = size > 0 && (data[0] & 1);
    const std::string file = fuzzgame::UserFolder() + (video ? "/vprefs.dat" : "/gprefs.dat");
    fuzzgame::WriteFile(file, data + (size ? 1 : 0), size ? size - 1 : 0);
    GameStateManager* manager = GameStateManager::Existing();
    GameProfile* profile = manager ? manager->GetProfile() : nullptr;
    WRenderer* renderer = WRenderer::Existing();
    if (video && renderer)
    {
        // As the renderer's start applies them: the gamma tables, then the mode, changed at the
        // end of the frame; the game's own settings back after it.
        WVideoPrefs prefs;
        if (prefs.Read())
        {
            WDisplaySettings before;
            renderer->GetDisplaySettings(&before);
            const float gamma = renderer->GetPrefs().wantedGamma;
            Image::BuildGammaTables(prefs.wantedGamma);
            if (WVideoPrefs::IsValid(prefs.settings))
                renderer->SelectVideoMode(prefs.settings);
            fuzzgame::Frames(1);
            Image::BuildGammaTables(gamma);
            renderer->SelectVideoMode(before);
            fuzzgame::Frames(1);
        }
    }
    else if (profile)
    {
        // As the game's start applies them (pad, mouse, helpers, volumes, display), then the
        // profile's own again.
        GamePrefs prefs;
        if (prefs.Load())
        {
            prefs.Apply();
            fuzzgame::Frames(1);
            profile->prefs.Apply();
        }
    }
    std::remove(file.c_str());
}

void PlayVideo(const uint8_t* data, size_t size)
{
    const std::string file = fuzzgame::ScratchFolder() + "/input.mkv";
    fuzzgame::WriteFile(file, data, size);
    // As the cinematic state plays one: opened, then polled once a frame, each poll taking the
    // latest frame decoded.
    if (TsVideoOpen(file.c_str(), nullptr, 0) == 0)
    {
        float width = 0.0f, height = 0.0f;
        TsVideoGetSize(&width, &height);
        for (int frame = 0; frame < 4; ++frame)
        {
            Raster* raster = nullptr;
            float time = 0.0f;
            int32_t state = 2;
            if (TsVideoPoll(&raster, &time, &state) != 0 || state == 2)
                break;
            fuzzgame::Frames(1);
        }
    }
    TsVideoClose();
    std::remove(file.c_str());
}

// Frames a drive plays at most, then the frames after its events are gone (a menu's confirmation
// is taken a few frames after its key).
constexpr int kDriveFrames = 72;
constexpr int kSettleFrames = 8;

void PlayDrive(const uint8_t* data, size_t size)
{
    GameDriveScript script;
    GameDriveParse(std::string(reinterpret_cast<const char*>(data), size), &script);
    if (script.events.empty())
        return;
    // Its events in the running game, as its own file would have them, for a bounded number of
    // frames; a quit it reaches is taken back and ends it. The run's own settings (its step,
    // bound, trace and faults) stay: a kill or an adapter fault would end the run, not show a
    // fault of the game. The next drive starts where this one left the game.
    GameDrivePlay(script);
    HbRealClock* clock = HbRealClock::Instance();
    const int32_t before = clock->mFrameCount;
    const bool quit = !fuzzgame::FramesUnlessQuit(kDriveFrames);
    const int32_t state = fuzzgame::StateId();
    GameDrivePlay(GameDriveScript());
    if (std::getenv("VELMORAN_FUZZ_VERBOSE"))
    {
        std::printf("drive: %zu events, %d frames, %s in state %d\n", script.events.size(),
                    int(clock->mFrameCount - before), quit ? "quit taken back" : "ended", int(state));
        std::fflush(stdout);
    }
    fuzzgame::FramesUnlessQuit(kSettleFrames);
}

void Read(const char* target, const uint8_t* data, size_t size)
{
    gTarget = target;
    if (Is("texture"))
        DrawTexture(data, size);
    else if (Is("text"))
        DrawText(data, size);
    else if (Is("pack"))
        ReadPack(data, size);
    else if (Is("group"))
    {
        // A group changes what the game holds: a frame of the game after it uses and releases
        // whatever the reader left behind.
        ReadGroup(data, size);
        fuzzgame::Frames(1);
    }
    else if (Is("prefs"))
        ApplyPrefs(data, size);
    else if (Is("video"))
        PlayVideo(data, size);
    else if (Is("drive"))
        PlayDrive(data, size);
}

template <const char* Name> fuzzgame::Inputs SeedsOf()
{
    return MakeSeeds(Name);
}
template <const char* Name> void RunOf(const uint8_t* data, size_t size)
{
    Read(Name, data, size);
}
} // namespace

std::vector<fuzzgame::Target> fuzzgame::ReaderTargets()
{
    std::vector<Target> targets;
#define FUZZ_READER_TARGET(name)                                                                                      \
    {                                                                                                                  \
        static constexpr char kName[] = #name;                                                                         \
        targets.push_back({kName, false, SeedsOf<kName>, RunOf<kName>});                                               \
    }
    FUZZ_READER_TARGET(pack)
    FUZZ_READER_TARGET(group)
    FUZZ_READER_TARGET(texture)
    FUZZ_READER_TARGET(text)
    FUZZ_READER_TARGET(prefs)
    FUZZ_READER_TARGET(drive)
    FUZZ_READER_TARGET(video)
#undef FUZZ_READER_TARGET
    // Then the readers whose objects are used in play.
    for (const Target& target : fuzzreaders::StageTargets())
        targets.push_back(target);
    return targets;
}
