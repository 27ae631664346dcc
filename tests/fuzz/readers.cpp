// The readers' fuzz targets: each input is a file of one kind, read by the game's own reader
// while the game runs at its main menu (the renderer and every resource type up). Where a target
// covers several kinds, the input's first byte chooses the kind and the rest is the file. Seeds
// are the content set's files of the kind, read from its packs, and what the game writes itself
// (preferences, a save).
#include "fuzzgame.h"

#include "gamedrive.h"
#include "gameprefs.h"
#include "gamesavemanager.h"
#include "hbfile.h"
#include "hbpack.h"
#include "resourcegroups.h"
#include "wvideoprefs.h"

#include <cstdint>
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
        {"world", {"WW", "WL", "LF", "WAT", "WS"}},
        {"clump", {"WO"}},
        {"texture", {"TEX"}},
        {"animation", {"ANM", "SKL", "MDL"}},
        {"scenario", {"SCE", "YDB"}},
        {"eventbox", {"YB"}},
        {"navigation", {"AS"}},
        {"spline", {"SDB"}},
        {"door", {"MDF"}},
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

// The save the game writes at the main menu: the checkpoint of the profile the menu holds.
std::string GameSave()
{
    GameSaveManager* saves = GameSaveManager::Instance();
    if (!saves->SaveCheckpoint() || !saves->SaveCurrentProfile())
        return std::string();
    std::vector<SaveHeader> headers;
    saves->ListSaves(headers, 0);
    std::string bytes;
    for (const SaveHeader& header : headers)
        bytes = fuzzgame::ContentFile("../user/" + header.fileName);
    saves->Release();
    return bytes;
}

Seeds MakeSeeds(const char* target)
{
    gTarget = target;
    Seeds seeds;
    if (const Kinds* kinds = ResourceTarget())
    {
        for (size_t k = 0; k < kinds->keys.size(); ++k)
            for (auto& [id, bytes] : fuzzgame::ContentResources(kinds->keys[k]))
                seeds.emplace_back(Safe(id), kinds->keys.size() > 1 ? std::string(1, char(k)) + bytes : bytes);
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
    if (Is("save"))
    {
        const std::string save = GameSave();
        if (!save.empty())
            seeds.emplace_back("menu.sav", save);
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

void ReadPrefs(const uint8_t* data, size_t size)
{
    const bool video = size > 0 && (data[0] & 1);
    const std::string file = fuzzgame::UserFolder() + (video ? "/vprefs.dat" : "/gprefs.dat");
    fuzzgame::WriteFile(file, data + (size ? 1 : 0), size ? size - 1 : 0);
    if (video)
    {
        WVideoPrefs prefs;
        prefs.Read();
    }
    else
    {
        GamePrefs prefs;
        prefs.Load();
    }
    std::remove(file.c_str());
}

void ReadSave(const uint8_t* data, size_t size)
{
    const char* key = "Velmoran_fuzz.sav";
    const std::string file = fuzzgame::UserFolder() + "/" + key;
    fuzzgame::WriteFile(file, data, size);
    GameSaveManager* saves = GameSaveManager::Instance();
    // The save screen's listing, then a load as the saves' page does it.
    std::vector<SaveHeader> headers;
    saves->ListSaves(headers, 0);
    SaveHeader header;
    saves->ReadSaveHeader(key, header, 0);
    if (saves->LoadProfile(key))
        saves->RestoreCheckpoint();
    saves->Release();
    std::remove(file.c_str());
}


void Read(const char* target, const uint8_t* data, size_t size)
{
    gTarget = target;
    if (const Kinds* kinds = ResourceTarget())
    {
        size_t kind = 0;
        if (kinds->keys.size() > 1)
        {
            if (size == 0)
                return;
            kind = data[0] % kinds->keys.size();
            ++data;
            --size;
        }
        fuzzgame::LoadResource(kinds->keys[kind], data, size);
    }
    else if (Is("pack"))
        ReadPack(data, size);
    else if (Is("group"))
        ReadGroup(data, size);
    else if (Is("prefs"))
        ReadPrefs(data, size);
    else if (Is("save"))
        ReadSave(data, size);
    else if (Is("drive"))
    {
        GameDriveScript script;
        GameDriveParse(std::string(reinterpret_cast<const char*>(data), size), &script);
    }
    // A group or a save changes what the game holds: a frame of the game after it uses and
    // releases whatever the reader left behind. The other readers' objects are gone by now,
    // and a frame costs as much as a hundred reads.
    if (Is("group") || Is("save"))
        fuzzgame::Frames(1);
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
    FUZZ_READER_TARGET(world)
    FUZZ_READER_TARGET(clump)
    FUZZ_READER_TARGET(texture)
    FUZZ_READER_TARGET(animation)
    FUZZ_READER_TARGET(scenario)
    FUZZ_READER_TARGET(eventbox)
    FUZZ_READER_TARGET(navigation)
    FUZZ_READER_TARGET(spline)
    FUZZ_READER_TARGET(door)
    FUZZ_READER_TARGET(save)
    FUZZ_READER_TARGET(prefs)
    FUZZ_READER_TARGET(drive)
#undef FUZZ_READER_TARGET
    return targets;
}
