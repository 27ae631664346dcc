// The font cache.
#include "wfontmanager.h"

#include "hbexitlist.h"
#include "hbresource.h"

#include "font2d.h"
#include "texture.h"
#include "wtexturemanager.h"

#include <string>

namespace
{
WFontManager* gManager = nullptr;
// Stays true after DestroyManager has run, so a late Instance returns null instead of making a
// second manager that nothing would destroy.
bool gManagerMade = false;

void DestroyManager()
{
    if (gManager && gManager->IsOpen())
        gManager->Close();
    delete gManager;
    gManager = nullptr;
}

Texture* SetLinear(Texture* texture, void*)
{
    // Replaces the filter bits alone; the addressing bits in the same word are kept.
    texture->filterAddressing = (texture->filterAddressing & ~kTextureFilterMask) | 2u;
    return texture;
}
} // namespace

WFontManager* WFontManager::Instance()
{
    if (!gManagerMade)
    {
        gManager = new WFontManager();
        if (gManager)
        {
            gManagerMade = true;
            HbExitList::Add(DestroyManager);
        }
    }
    return gManager;
}

int32_t WFontManager::Open()
{
    mOpen = 1;
    return 1;
}

int32_t WFontManager::Close()
{
    HbPosition position = mFonts.GetStartPosition();
    std::string key;
    void* value = nullptr;
    while (position && mFonts.GetNextAssoc(position, key, value))
        Font2d::Destroy(static_cast<Font2d*>(value));
    // The entries still point at the fonts just destroyed, so the map is emptied before anyone can
    // look one up.
    mFonts.RemoveAll();
    mOpen = 0;
    return 1;
}

Font2d* WFontManager::GetFont(const char* id)
{
    if (!id || !*id)
        return nullptr;
    if (void* cached = mFonts.Lookup(id))
        return static_cast<Font2d*>(cached);
    return Load(id);
}

Font2d* WFontManager::Load(const char* id)
{
    HbResourceManager* resources = HbResourceManager::Instance();
    std::string path = resources ? resources->GetPath(id) : "";
    if (path.empty())
        return nullptr;
    // A forward slash is looked for only when the path has no backslash. "data\fonts\small.met"
    // gives the folder "data\fonts\" and the name "small"; a path with neither separator is
    // refused.
    size_t separator = path.rfind('\\');
    if (separator == std::string::npos)
        separator = path.rfind('/');
    if (separator == std::string::npos)
        return nullptr;
    std::string folder = path.substr(0, separator + 1);
    std::string name = path.substr(separator + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    // Read gets the bare name only, so the folder has to be set first.
    if (!Font2d::SetPath(folder.c_str()))
        return nullptr;
    Font2d* font = Font2d::Read(name.c_str());
    if (!font)
        return nullptr;
    // The slot is taken after the font has been read, so a failed read leaves no empty entry
    // behind. Without a slot nothing would own the font, hence its destruction.
    void** slot = mFonts.FindOrInsert(id);
    if (!slot)
    {
        Font2d::Destroy(font);
        return nullptr;
    }
    *slot = font;
    // The walk covers whatever the dictionary holds, not just this font's textures; setting the
    // filter again on earlier ones changes nothing.
    if (TextureDictionary* dictionary = Font2d::GetTextureDictionary())
    {
        TextureDictionary::ForAllTextures(dictionary, SetLinear, nullptr);
        // The glyph sheets are read again from there when the gamma changes.
        WTextureManager::NoteSources(dictionary, folder.c_str());
    }
    // The game's strings are bytes: a font holding 16-bit codes is read with 8-bit ones.
    if (font->flags & kFont2dUnicode)
        font->flags = 1;
    return font;
}
