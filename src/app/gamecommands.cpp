// The game's console commands: resource declarations, controller bindings, the loading-screen
// switch, screenshots, two cheats and the animated-material commands.
#include "gamecommands.h"

#include "gameprofile.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "hbcommand.h"
#include "hbfile.h"
#include "hbinputmanager.h"
#include "hbresource.h"
#include "hbuserfolder.h"
#include "resourcegroups.h"
#include "wanimatedtextureset.h"
#include "wrenderer.h"

#include "camera.h"
#include "image.h"
#include "raster.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// These five values are the state the commands share: their Execute methods write it, the
// GameCommandsGet functions hand it out, and GameCommandsReset puts it back. Each start value
// stands both here and in that reset, so a change to one needs the other.
int32_t sAddResourceMode = 0;
int32_t sAllowLoadingTick = 0;
int32_t sGod = 0;
int32_t sGodLife = -1;
// Moves only past names found taken, not after a save. With screenshot_0 and screenshot_1 on disk
// it goes from 0 to 2 and stays 2 after the write; the next shot finds 2 taken and goes on to 3.
int32_t sScreenshotCounter = 0;

// Leading decimal digits (with a sign); none give 0.
int32_t Integer(const std::string& token)
{
    return static_cast<int32_t>(std::strtol(token.c_str(), nullptr, 10));
}

// Commands call this from inside their own Execute, so ExecuteLine runs nested. They do so last,
// once their arguments are read and their state is set.
void Console(const char* line)
{
    if (HbCommandManager* commands = HbCommandManager::Instance())
        commands->ExecuteLine(line);
}

// Null without a renderer, without a texture set or for an unknown name. The animated-material
// commands test for it and then do nothing, still answering 1.
WAnimatedTexture* AnimatedTexture(const std::string& name)
{
    WRenderer* renderer = WRenderer::Existing();
    WAnimatedTextureSet* set = renderer ? renderer->GetAnimatedTextures() : nullptr;
    return set ? set->Find(name.c_str()) : nullptr;
}

class AllowLoadingTickCommand : public HbCommand
{
public:
    AllowLoadingTickCommand() : HbCommand("allowLoadingTick", "Allow the use of Tick Loading \n ") {}
    int Execute(const HbCommandArgs&, int32_t) override
    {
        // One way: no command clears it again, only GameCommandsReset.
        sAllowLoadingTick = 1;
        return 1;
    }
};

/// Anything on disk at the name, a link to nothing included.
bool NameTaken(const std::string& path)
{
    struct stat info;
    // lstat looks at a link itself, where stat would follow it and report a dangling one as
    // absent. Any failure counts as a free name, a folder that does not exist yet included, which
    // lets the search for a name end.
    return ::lstat(HbPathResolveOnDisk(path.c_str()).c_str(), &info) == 0;
}

class ScreenshotCommand : public HbCommand
{
public:
    ScreenshotCommand() : HbCommand("screenshot", "Do a Screenshot\n ") {}
    int Execute(const HbCommandArgs&, int32_t) override
    {
        WRenderer* renderer = WRenderer::Existing();
        // The main camera is asked for only once the renderer has a scene; otherwise the command
        // ends without a picture.
        Camera* camera = renderer && renderer->GetScene() ? renderer->GetMainCamera() : nullptr;
        Raster* raster = camera ? camera->frameBuffer : nullptr;
        if (!raster)
            return 1;
        // The depth must stay 32, since GameWriteBmp refuses any other.
        Image* image = Image::Create(raster->width, raster->height, 32);
        if (!image)
            return 1;
        if (Image::AllocatePixels(image) && Image::SetFromRaster(image, raster))
        {
            // Screenshots are the player's: they go to the player's folder, never the content.
            char name[64];
            std::snprintf(name, sizeof(name), "screenshot_%d.bmp", sScreenshotCounter);
            while (NameTaken(HbUserPath(name)))
                std::snprintf(name, sizeof(name), "screenshot_%d.bmp", ++sScreenshotCounter);
            // The writer has to be registered before Image::Write below is given a name ending in
            // .bmp.
            Image::RegisterFileFormat("bmp", nullptr, GameWriteBmp);
            if (HbUserFolderMake())
                Image::Write(image, HbUserPath(name).c_str());
        }
        // Reached whether or not the pixels, the read-back or the write succeeded, so the image is
        // released on each path that created it.
        Image::Destroy(image);
        return 1;
    }
};

class AddResourceSetModeCommand : public HbCommand
{
public:
    AddResourceSetModeCommand() : HbCommand("add_ressource_set_mode", "Set the mode of the 'add_ressource' command\n ")
    {
    }
    int Execute(const HbCommandArgs& args, int32_t) override
    {
        // The count includes the command's own name, so 2 means one argument. Text that is no
        // number reads as 0 and therefore selects mode 0; a value such as 5 or -1 leaves the mode
        // as it was.
        if (args.GetCount() == 2)
            if (const int32_t mode = Integer(args.GetToken(1)); mode >= 0 && mode <= 4)
                sAddResourceMode = mode;
        return 1;
    }
};

class AddResourceCommand : public HbCommand
{
public:
    AddResourceCommand() : HbCommand("add_ressource", "Add a ressource Id\n ") {}
    int Execute(const HbCommandArgs& args, int32_t) override
    {
        // A line cut short (a truncated group script) declares nothing and says so.
        if (args.GetCount() != 3)
            return 0;
        const char* id = args.GetToken(1).c_str();
        const char* path = args.GetToken(2).c_str();
        if (sAddResourceMode == 0)
        {
            if (HbResourceManager* resources = HbResourceManager::Instance())
                resources->AddPath(id, path);
        }
        else if (sAddResourceMode == 3)
            ResourceGroupAddResource(id, path);
        // Also the answer for modes that declare nothing and for a missing resource manager, so 1
        // does not prove that a resource was added.
        return 1;
    }
};

class BindCommand : public HbCommand
{
public:
    BindCommand()
        : HbCommand("bind", "bindCommand {controler}{key}{command}  bind a key or a paddle button with a command\n ")
    {
    }
    int Execute(const HbCommandArgs& args, int32_t) override
    {
        // Five tokens: the command itself, the controller kind, the name to bind, a text handed to
        // Bind unread, and the action state.
        if (args.GetCount() != 5)
            return 0;
        HbInputManager* input = HbInputManager::Instance();
        if (!input)
            return 1;
        // For the kind here and the state below, 0 means the name is unknown; the line is then
        // dropped without a binding, though it still answers 1.
        const int32_t kind = input->FindControllerKind(args.GetToken(1).c_str());
        if (kind == 0)
            return 1;
        HbCommandManager* commands = HbCommandManager::Instance();
        // A name that is no registered command is not refused: Bind gets the name together with a
        // null command.
        HbCommand* command = commands ? commands->FindCommand(args.GetToken(2).c_str()) : nullptr;
        const int32_t state = input->GetActionStateId(args.GetToken(4).c_str());
        if (state == 0)
            return 1;
        input->Bind(kind, args.GetToken(2).c_str(), args.GetToken(3).c_str(), state, command);
        return 1;
    }
};

class GodCommand : public HbCommand
{
public:
    GodCommand() : HbCommand("God", "Hero is ... a God : God <LifeLevel>") {}
    int Execute(const HbCommandArgs& args, int32_t) override
    {
        // With a level the god mode is set, not toggled: "God 50" twice leaves it on with 50.
        if (args.GetCount() == 2)
        {
            sGod = 1;
            sGodLife = Integer(args.GetToken(1));
            Console("log God_ON");
            return 1;
        }
        // Cleared on both ways of the toggle, so an old level does not return: after "God 50",
        // "God" switches off, and another "God" switches on with -1.
        sGodLife = -1;
        sGod = sGod ? 0 : 1;
        Console(sGod ? "log God_ON" : "log God_OFF");
        return 1;
    }
};

class FullAmmoCommand : public HbCommand
{
public:
    FullAmmoCommand() : HbCommand("FullAmmo", "Set unlimited Ammo") {}
    int Execute(const HbCommandArgs&, int32_t) override
    {
        GameStateManager* manager = GameStateManager::Existing();
        GameState* state = manager ? manager->GetCurrentState() : nullptr;
        GameProfile* profile = state ? state->GetProfile() : nullptr;
        if (!profile)
            return 1;
        // The flag lives in the current state's profile, not among the values above, so
        // GameCommandsReset does not touch it.
        profile->unlimitedAmmo = profile->unlimitedAmmo ? 0 : 1;
        Console(profile->unlimitedAmmo ? "log FullAmmo_ON" : "log FullAmmo_OFF");
        return 1;
    }
};

class AnimMatSetFrameCommand : public HbCommand
{
public:
    AnimMatSetFrameCommand() : HbCommand("AnimMatSetFrame", "set the current frame for an animated material!") {}
    int Execute(const HbCommandArgs& args, int32_t) override
    {
        if (args.GetCount() == 3)
            if (WAnimatedTexture* texture = AnimatedTexture(args.GetToken(1)))
                texture->SetFrame(Integer(args.GetToken(2)));
        return 1;
    }
};

class AnimMatNextFrameCommand : public HbCommand
{
public:
    AnimMatNextFrameCommand() : HbCommand("AnimMatNextFrame", "set the next frame of an animated material!") {}
    int Execute(const HbCommandArgs& args, int32_t) override
    {
        if (args.GetCount() == 2)
            if (WAnimatedTexture* texture = AnimatedTexture(args.GetToken(1)))
                texture->StepFrame();
        return 1;
    }
};

class AnimMatStartAutoModeCommand : public HbCommand
{
public:
    AnimMatStartAutoModeCommand() : HbCommand("AnimMatStartAutoMode", "start auto mode!") {}
    int Execute(const HbCommandArgs& args, int32_t) override
    {
        if (args.GetCount() == 2)
            if (WAnimatedTexture* texture = AnimatedTexture(args.GetToken(1)))
                texture->Play();
        return 1;
    }
};

class AnimMatStopAutoModeCommand : public HbCommand
{
public:
    AnimMatStopAutoModeCommand() : HbCommand("AnimMatStopAutoMode", "stop the auto mode on the given frame!") {}
    int Execute(const HbCommandArgs& args, int32_t) override
    {
        if (args.GetCount() == 3)
            if (WAnimatedTexture* texture = AnimatedTexture(args.GetToken(1)))
            {
                // Stopped first, so that the frame asked for is the last thing set.
                texture->Stop();
                texture->SetFrame(Integer(args.GetToken(2)));
            }
        return 1;
    }
};

// Nothing below uses these objects by name. They exist for their constructors, which give each
// command's name and help text to HbCommand during static initialisation.
AllowLoadingTickCommand sAllowLoadingTickCommand;
ScreenshotCommand sScreenshotCommand;
AddResourceSetModeCommand sAddResourceSetModeCommand;
AddResourceCommand sAddResourceCommand;
BindCommand sBindCommand;
GodCommand sGodCommand;
FullAmmoCommand sFullAmmoCommand;
AnimMatSetFrameCommand sAnimMatSetFrameCommand;
AnimMatNextFrameCommand sAnimMatNextFrameCommand;
AnimMatStartAutoModeCommand sAnimMatStartAutoModeCommand;
AnimMatStopAutoModeCommand sAnimMatStopAutoModeCommand;

// Appends the lowest count bytes of value, least significant first: 2835 (0x0B13) in 4 bytes
// becomes 13 0B 00 00. A count above 4 would shift past the 32-bit value.
void PutLittle(std::vector<uint8_t>& bytes, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
} // namespace

int32_t GameCommandsGetAddResourceMode()
{
    return sAddResourceMode;
}

int32_t GameCommandsGetAllowLoadingTick()
{
    return sAllowLoadingTick;
}

int32_t GameCommandsGetGod()
{
    return sGod;
}

int32_t GameCommandsGetGodLife()
{
    return sGodLife;
}

int32_t GameCommandsGetScreenshotCounter()
{
    return sScreenshotCounter;
}

void GameCommandsReset()
{
    sAddResourceMode = 0;
    sAllowLoadingTick = 0;
    sGod = 0;
    sGodLife = -1;
    sScreenshotCounter = 0;
}

// Builds the whole file in memory and writes it in one call. The returned pointer is the caller's
// own image as a sign of success; ownership does not move.
Image* GameWriteBmp(Image* image, const char* name)
{
    if (!image || !name || image->depth != 32 || !image->pixels || image->width <= 0 || image->height <= 0)
        return nullptr;
    // Rounds the three-byte pixels of a row up to a multiple of 4, as the format requires: width 5
    // gives 15 bytes, stored as 16; width 4 gives 12 and needs no padding.
    const uint32_t rowBytes = (static_cast<uint32_t>(image->width) * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(image->height);
    std::vector<uint8_t> bytes;
    bytes.reserve(54 + pixelBytes);
    bytes.push_back('B');
    bytes.push_back('M');
    // The 54 is the 14-byte file header plus the 40-byte info header. A 640 x 480 image has rows
    // of 1920 bytes, 921600 in all, so the size written is 921654.
    PutLittle(bytes, 54 + pixelBytes, 4);
    PutLittle(bytes, 0, 4);
    PutLittle(bytes, 54, 4);
    PutLittle(bytes, 40, 4);
    PutLittle(bytes, static_cast<uint32_t>(image->width), 4);
    // A positive height declares the rows bottom up, so it must agree with the loop below, which
    // starts at the last row.
    PutLittle(bytes, static_cast<uint32_t>(image->height), 4);
    PutLittle(bytes, 1, 2);
    PutLittle(bytes, 24, 2);
    PutLittle(bytes, 0, 4);
    PutLittle(bytes, pixelBytes, 4);
    PutLittle(bytes, 2835, 4);
    PutLittle(bytes, 2835, 4);
    PutLittle(bytes, 0, 4);
    PutLittle(bytes, 0, 4);
    // Rows bottom up, blue green red.
    for (int32_t y = image->height - 1; y >= 0; --y)
    {
        // Steps by the stride, as a source row may be longer than its visible pixels.
        const uint8_t* row = image->pixels + static_cast<size_t>(y) * image->stride;
        for (int32_t x = 0; x < image->width; ++x)
        {
            // The source holds red first, so the bytes are taken in reverse; the fourth is
            // dropped.
            bytes.push_back(row[4 * x + 2]);
            bytes.push_back(row[4 * x + 1]);
            bytes.push_back(row[4 * x + 0]);
        }
        for (uint32_t pad = static_cast<uint32_t>(image->width) * 3; pad < rowBytes; ++pad)
            bytes.push_back(0);
    }
    HbFile* file = HbFileCreateNew(name);
    if (!file)
        return nullptr;
    // With an element size of 1 the result counts bytes and can be compared with the buffer's
    // size.
    const size_t written = HbFileWrite(bytes.data(), 1, bytes.size(), file);
    HbFileClose(file);
    return written == bytes.size() ? image : nullptr;
}
