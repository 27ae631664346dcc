// The page screens' shared steps (artworks, the sector's pages, the pages in the middle of a
// sector): the backdrop the pages stand on, the controls taken for a showing, the page turning
// and what a showing leaves to drop.
#pragma once

#include "gamemenu.h"
#include "resourcegroups.h"
#include "w2dsurfacegraphicitem.h"

#include <cstdint>
#include <string>

/// Replaces what `slot` holds by a full-screen backdrop under every page, shown, with one
/// reference held by the slot; the backdrop, or null (and the slot empty) when out of memory.
W2dPictureItem* PageScreenMakeBackdrop(W2dPictureItem*& slot, const char* textureId);
/// Takes the pages' command context and puts the screen's key-hint theme up.
void PageScreenTakeControls(int32_t theme);
/// Gives back what PageScreenTakeControls took.
void PageScreenGiveBackControls(int32_t theme);

// `Pages` is ArtworkList or LabelList: the list whose singleton the screen shows.

/// Shows the first page; false when there is none to show.
template <class Pages> bool PageScreenShowFirst()
{
    Pages* pages = Pages::Instance();
    return pages && pages->ShowFirst();
}

/// Turns to the next page; false when the pages have run out (the last one was showing).
template <class Pages> bool PageScreenTurn()
{
    Pages* pages = Pages::Instance();
    return pages && pages->ShowNext();
}

/// Runs the page showing for this frame.
template <class Pages> void PageScreenUpdate()
{
    if (Pages* pages = Pages::Instance())
        pages->UpdateCurrent();
}

/// The end of a showing: the controls given back, the backdrop released, the pages cleared and
/// their resource group unloaded.
template <class Pages> void PageScreenDrop(W2dPictureItem*& backdrop, int32_t theme, const std::string& group)
{
    PageScreenGiveBackControls(theme);
    MenuReleaseItem(backdrop);
    if (Pages* pages = Pages::Instance())
        pages->Clear();
    ResourceGroupUnload(group.c_str());
}
