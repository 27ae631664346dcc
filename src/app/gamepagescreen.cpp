// The page screens' backdrop and controls.
#include "gamepagescreen.h"

#include "boardcontrol.h"
#include "gamekeyhintbar.h"
#include "hbinputmanager.h"

namespace
{
// Pushed and popped under the same name, so both calls must use this constant.
const char* const kPageContext = "Label";
} // namespace

W2dPictureItem* PageScreenMakeBackdrop(W2dPictureItem*& slot, const char* textureId)
{
    // The old backdrop goes first, which leaves the slot empty if no new one can be made.
    MenuReleaseItem(slot);
    auto* backdrop = new W2dPictureItem(textureId, -1.0f, nullptr);
    if (!backdrop)
        return nullptr;
    // This is the slot's reference, dropped later by MenuReleaseItem.
    backdrop->AddRef();
    slot = backdrop;
    backdrop->SetPriority(-10000);
    backdrop->Create();
    backdrop->SetSize({1.0f, 1.0f, 0.0f});
    backdrop->SetPosition({0.0f, 0.0f, 0.0f});
    backdrop->Show();
    return backdrop;
}

void PageScreenTakeControls(int32_t theme)
{
    if (HbInputManager* input = HbInputManager::Instance())
        input->PushCommandContext(kPageContext);
    if (BoardControl* bar = GameKeyHintBar())
        bar->PushTheme(theme);
}

// Needs the same theme number that PageScreenTakeControls was given, once for each taking.
void PageScreenGiveBackControls(int32_t theme)
{
    if (HbInputManager* input = HbInputManager::Instance())
        input->PopCommandContext(kPageContext);
    if (BoardControl* bar = GameKeyHintBar())
        bar->PopTheme(theme);
}
