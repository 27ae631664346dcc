// Text items and localized texts.
#include "w2dtextgraphicitem.h"

#include "hbresource.h"
#include "hbtext.h"
#include "w2dtextsurface.h"

// Draws text through a text surface that exists only from Create on, and looks up localized texts
// by identifier. A character height set before Create is kept and handed to the new surface; a
// text or justification set then is lost, so both belong after Create. The getters ask the surface
// afresh on each call and answer zero or an empty text without one.
HB_DEFINE_CLASS_DESC(W2dTextGraphicItem, W2dSurfaceGraphicItem);

const char* const kW2dStandardFont = "FE_STANDARD_FONT";

namespace
{
// GetText returns a reference, so its empty answer needs an object that outlives the call.
const std::string kEmpty;

W2dTextSurface* TextSurface(W2dSurface* surface)
{
    return surface ? HbCastTo<W2dTextSurface>(surface) : nullptr;
}
} // namespace

W2dTextGraphicItem::W2dTextGraphicItem(const char* fontId, W2dSurfaceList* list)
    : W2dSurfaceGraphicItem(list), mFontId(fontId ? fontId : "")
{
}

int32_t W2dTextGraphicItem::Create()
{
    if (mSurface)
        return 0;
    auto* surface = new W2dTextSurface(mFontId.c_str(), mPosition.x, mPosition.y, mSize.x, mSize.y, mPriority);
    if (!surface)
        return 0;
    surface->SetText("");
    surface->SetTextHeight(mCharHeight);
    return CreateWith(surface);
}

void W2dTextGraphicItem::SetText(const char* text)
{
    if (W2dTextSurface* surface = TextSurface(mSurface))
        surface->SetText(text);
}

int32_t W2dTextGraphicItem::SetCharHeight(float height)
{
    mCharHeight = height;
    if (W2dTextSurface* surface = TextSurface(mSurface))
        surface->SetTextHeight(height);
    return 1;
}

int32_t W2dTextGraphicItem::SetJustify(int32_t kind)
{
    W2dTextSurface* surface = TextSurface(mSurface);
    if (!surface)
        return 0;
    surface->SetJustification(kind);
    return 1;
}

const std::string& W2dTextGraphicItem::GetText() const
{
    W2dTextSurface* surface = TextSurface(mSurface);
    return surface ? surface->GetText() : kEmpty;
}

int32_t W2dTextGraphicItem::GetCharHeight(float* height) const
{
    // Without a surface *height is left unwritten, even when SetCharHeight has already stored one.
    W2dTextSurface* surface = TextSurface(mSurface);
    if (!surface)
        return 0;
    *height = surface->GetTextHeight();
    return 1;
}

float W2dTextGraphicItem::GetTextWidth() const
{
    W2dTextSurface* surface = TextSurface(mSurface);
    return surface ? surface->GetTextWidth() : 0.0f;
}

int32_t W2dTextGraphicItem::GetTextSpan(float* left, float* right) const
{
    W2dTextSurface* surface = TextSurface(mSurface);
    if (!surface || surface->GetLineCount() == 0)
        return 0;
    // The first line sets both ends whatever the caller passed in, and later lines only widen
    // them: lines from 0.4 to 0.6 and from 0.3 to 0.5 give 0.3 and 0.6.
    for (int32_t i = 0; i < surface->GetLineCount(); ++i)
    {
        const float start = surface->GetLineX(i), end = start + surface->GetLineWidth(i);
        if (i == 0 || start < *left)
            *left = start;
        if (i == 0 || end > *right)
            *right = end;
    }
    return 1;
}

std::string GetLocalizedText(const char* textId)
{
    if (!textId || !*textId)
        return std::string();
    HbResourceManager* manager = HbResourceManager::Instance();
    HbRoot* resource = manager ? manager->GetResource(textId) : nullptr;
    if (!resource)
        return std::string();
    // The copy is taken while a reference is held; a shared text outlives this call through the cache.
    resource->AddRef();
    // A resource of another kind gives an empty text, and the reference is still released.
    HbText* text = HbCastTo<HbText>(resource);
    std::string copy = text ? text->GetText() : std::string();
    resource->Release();
    return copy;
}
