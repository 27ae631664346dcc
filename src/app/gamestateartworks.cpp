// GameState_Artworks: the mission's artwork group loaded for one visit, its pages over a
// full-screen backdrop, and everything unloaded on the way back to the mission selection.
#include "gamestateartworks.h"

#include "gameinputaction.h"
#include "gamemenu.h"
#include "gamepagescreen.h"
#include "gameprofile.h"
#include "gameservices.h"
#include "resourcegroups.h"
#include "w2dlabel.h"
#include "w2dsurfacegraphicitem.h"

HB_DEFINE_CLASS_DESC(GameState_Artworks, GameState);

namespace
{
constexpr int32_t kArtworkTheme = 7;

GameInputAction gNext{"LABEL_NEXT"};
GameInputAction gEscape{"LABEL_ESC"};
} // namespace

GameState_Artworks::GameState_Artworks() : GameState(kGameStateArtworks) {}

GameState_Artworks::~GameState_Artworks()
{
    MenuReleaseItem(mBackground);
}

void GameState_Artworks::Enter()
{
    // The base entry marks the state entered: the manager sends a state never entered back to
    // the main menu as one still to be built.
    GameState::Enter();
    GameProfile* profile = GetProfile();
    mGroup = (profile ? profile->sectorId : std::string()) + "artwork";
    ResourceGroupLoad(mGroup.c_str(), 0);

    PageScreenMakeBackdrop(mBackground, "FE_MAP_BACK_ART");
    PageScreenShowFirst<ArtworkList>();
    PageScreenTakeControls(kArtworkTheme);
}

void GameState_Artworks::Update()
{
    GameServices& services = GameServicesTable();
    services.rendererBeginFrame();
    services.rendererEndFrame();
    // Both are read every frame; pressed together, the page turns.
    const int32_t next = gNext.IsTriggered();
    const int32_t escape = gEscape.IsTriggered();
    if (next ? !PageScreenTurn<ArtworkList>() : escape != 0)
    {
        SwitchTo(kGameStateSelectMission);
        return;
    }
    PageScreenUpdate<ArtworkList>();
}

void GameState_Artworks::Leave()
{
    PageScreenDrop<ArtworkList>(mBackground, kArtworkTheme, mGroup);
}
