// W2dGraphicMenu: a menu drawn inside a white frame with a dark border and a drop shadow made of square
// tiles, which opens and closes with a short wipe and hands input over from one menu of the tree to the
// next once it has closed. The frame's items are shared by the menus of a tree.
#pragma once

#include "w2dmenu.h"

#include <cstdint>

class W2dGraphicContainer;

class W2dGraphicMenu : public W2dMenu
{
    HB_DECLARE_CLASS_DESC();

public:
    /// The five frame containers, in this order.
    enum FramePart : int32_t
    {
        kTopEdge = 0,
        kBottomEdge,
        kLeftEdge,
        kRightEdge,
        kBackground,
        kFramePartCount,
    };

    /// The layer of the lowest of a framed tree's items (the rows' backgrounds), without a lift.
    static constexpr int32_t kLowestLayer = 85;

    explicit W2dGraphicMenu(W2dMenu* parent);
    /// Clear first.
    ~W2dGraphicMenu() override;

    /// The menu base's Clear, then this menu's hold on the frame goes; the frame's items go with the
    /// last menu holding them.
    void Clear() override;
    /// A pending layout first; every entry hidden, its label placed on its row and shown once the
    /// page is open (the opening wipe shows each with its row); the title; the key hints; an open
    /// page's whole frame, which the entries' Hide took down.
    void Show() override;
    /// Entries, label, title and the frame hidden; the key hints popped.
    void Hide() override;
    /// As the base's, with the current slider synchronised; back also answers a requested back.
    int32_t IsNextPressed() override;
    int32_t IsPreviousPressed() override;
    int32_t IsChoosePressed() override;
    int32_t IsBackPressed() override;
    void ShowLabel() override;
    /// By state: the opening wipe, the closing wipe (answering the menu taking over), or the frame and
    /// the rows.
    W2dMenu* Layout() override;

    virtual void SetLabelSize(const Vector& size);
    virtual void SetLabelPosition(const Vector& position);
    virtual void SetLabelColour(const Rgba& colour);
    /// The text width of a text label, else the label's width; 0 without a label.
    virtual float GetLabelWidth();
    /// Shows the row's background piece, as wide as the columns so far between the frame's side
    /// edges (at most the common width).
    virtual void RevealRow(int32_t row, int32_t columns);
    /// While the page wipes, the row stands only inside the part of the frame drawn: what of it
    /// reaches outside [left, right) across the screen is hidden, here the label when its letters
    /// do not fit.
    virtual void KeepRowWithin(float left, float right);
    /// Nothing here; the option entries read the value actions.
    virtual void HandleValueInput();
    virtual void SyncValue();
    virtual void Deselect();

    /// Measures the tree, sizes every label, builds the frame, centres the tree (kind 0 x, 1 y, 2
    /// both), places the frame at the position and starts opening. 0 when a frame item cannot be made.
    int32_t BuildFrame(int32_t kind);
    void MeasureWidth();
    void ApplyWidth();
    void Centre(int32_t kind);

    float GetWidth() const { return mWidth; }
    /// This menu's frame container (null when it holds no frame).
    W2dGraphicContainer* GetFramePart(int32_t part) const;
    /// The common width of the frame this menu holds (0 without one).
    float GetCommonWidth() const;
    /// The largest row count of any framed menu so far.
    static int32_t GetRowHighWater();

    struct Frame;

protected:
    /// Runs the sliders' synchronisation when the current entry is one.
    void SyncCurrentSlider();
    /// Places the background piece of the row inside this menu's frame (RevealRow sizes and shows it).
    void PlaceBackground(int32_t row);

private:
    int32_t Rows() const;
    /// The side edges' tile rows of a page showing so many entries: two per entry, two for the
    /// title; none before the first entry.
    int32_t TileRows(int32_t entries) const;
    /// The whole frame of the open page with every row's background.
    void DrawOpenFrame();
    void HoldFrame(Frame* frame);
    void DropFrame();
    void HideFrame();
    /// Lays the frame out for so many columns and tile rows at the alpha; the current column count.
    int32_t ColumnsOf(float* left) const;
    void DrawFrame(int32_t columns, int32_t tileRows, uint8_t alpha);
    /// Where the rows of a frame drawn so many columns wide may stand across the screen: from the
    /// left edge's inner side to the right edge's.
    void InsideOf(int32_t columns, float* left, float* right) const;
    W2dMenu* Open(int64_t elapsed, int64_t duration, bool first);
    W2dMenu* Close(int64_t elapsed, int64_t duration, bool first);
    /// The title placed at the menu's position, as wide as the menu, and shown.
    void ShowTitle();
    /// The title shown (placed) or hidden: it stands only on its row's background, at the frame's
    /// whole width.
    void ShowTitleWithItsRow(bool shown);
    /// The entry's row out of sight: its label, its own parts and its background.
    void ConcealRow(int32_t index);
    /// The row of the entry (under the title when there is one) and where its label goes.
    int32_t EntryRow(int32_t index) const;
    Vector EntryAt(int32_t index) const;
    /// The entry's label on its row, as wide as the menu.
    void PlaceLabel(int32_t index);
    void DrawRows(W2dItemCallback others, W2dItemCallback current);

    float mWidth = 0.0f;
    Frame* mFrame = nullptr;
};
