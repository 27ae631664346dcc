// GameState_PauseLabel: the sector's "labelmiddle" group loaded for one showing, its pages over
// a full-screen backdrop, and everything dropped again on the way back to the stage.
#include "gamestatepauselabel.h"

#include "gameinputaction.h"
#include "gamemenu.h"
#include "gamepagescreen.h"
#include "gameprofile.h"
#include "gameservices.h"
#include "resourcegroups.h"
#include "w2dlabel.h"
#include "w2dsurfacegraphicitem.h"

HB_DEFINE_CLASS_DESC(GameState_PauseLabel, GameState);

namespace
{
constexpr int32_t kLabelTheme = 5;

GameInputAction gNext{"LABEL_NEXT"};

std::string GroupName(const std::string& sector)
{
    return sector + "labelmiddle";
}
} // namespace

GameState_PauseLabel::GameState_PauseLabel() : GameState(kGameStatePauseLabel) {}

GameState_PauseLabel::~GameState_PauseLabel()
{
    MenuReleaseItem(mBackground);
}

void GameState_PauseLabel::Enter()
{
    // The base entry marks the state entered: the manager sends a state never entered back to
    // the main menu as one still to be built.
    GameState::Enter();
    GameProfile* profile = GetProfile();
    mSector = profile ? profile->sectorId : std::string();
    // Pages of the middle of a sector stay out of the one-group layers the stage holds.
    ResourceGroupLoad(GroupName(mSector).c_str(), 0);
    mHasLabels = PageScreenShowFirst<LabelList>() ? 1 : 0;

    W2dPictureItem* background = PageScreenMakeBackdrop(mBackground, "FE_MAP_BACK_TEX");
    if (background && !mHasLabels)
        background->SetColour({0, 0, 0, 255});
    PageScreenTakeControls(kLabelTheme);
}

void GameState_PauseLabel::Update()
{
    if (!mHasLabels)
    {
        SwitchTo(kGameStateStage);
        return;
    }
    GameServices& services = GameServicesTable();
    services.rendererBeginFrame();
    services.rendererEndFrame();
    if (gNext.IsTriggered() && !PageScreenTurn<LabelList>())
    {
        SwitchTo(kGameStateStage);
        return;
    }
    PageScreenUpdate<LabelList>();
}

void GameState_PauseLabel::Leave()
{
    PageScreenDrop<LabelList>(mBackground, kLabelTheme, GroupName(mSector));
    if (GameProfile* profile = GetProfile())
        profile->pauseLabelRequest = 0;
}
