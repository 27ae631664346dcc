// The framed panel: its grid, every piece's texture, layer, rectangle and texture coordinates, moving,
// colours, release, and a panel drawn and read back.
#include "framecheck.h"
#include "ui_fixture.h"
#include "w2dframedpanel.h"
#include "w2dsurfacegraphicitem.h"
#include "w2dtextgraphicitem.h"

#include <string>
#include <vector>

namespace uitest
{
namespace
{

// One tile of the frame grid. The expected sizes below put it at 0.03125: ten columns measure
// 0.3125. Pieces are placed on whole or half multiples of it.
constexpr float u = W2dFramedPanel::kTile;

// Expected texture coordinates of one corner. Four of them stand in the order in which
// GetCornerUVs hands out its results, so reordering a row of the table changes what is checked.
struct Uv
{
    float u, v;
};

// Fixture that registers one solid texture per kind of piece. Each has its own colour, so a wrong
// texture or a wrong stacking order shows up in the drawn frame. The low 24 bits of these values
// come back as the expected colours in the drawing tests.
class Panels : public UiTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, because the lines after it already use mResources.
        UiTest::SetUp();
        mResources->SolidTexture("FE_MAIN_WHITE_BACKGROUND_TEX", 4, 4, 0xFFFFFFFFu);
        mResources->SolidTexture("FE_MAIN_BORDER_TEX", 4, 4, 0xFF30A030u);
        mResources->SolidTexture("FE_MAIN_BORDER_CORNER_TEX", 4, 4, 0xFFC8C828u);
        mResources->SolidTexture("FE_MAIN_BORDER_SHADOW_TEX", 4, 4, 0xFF804020u);
        mResources->SolidTexture("FE_MAIN_CORNER_SHADOW_TEX", 4, 4, 0xFF602060u);
        mResources->SolidTexture("FE_MAIN_ANGLE_SHADOW_TEX", 4, 4, 0xFF206060u);
        mResources->SolidTexture("UI_BLUE_TEX", 4, 4, 0xFF2828C8u);
    }

    /// A picture content of the size, created at priority 90, held by the test.
    W2dPictureItem* Content(float width, float height)
    {
        auto* content = new W2dPictureItem("UI_BLUE_TEX", -1.0f, nullptr);
        // The test's own reference. It keeps the content alive after the panel lets go of it, and
        // Finish gives it back.
        content->AddRef();
        // The expected layers are measured from this 90: the background lies ten below at 80, the
        // shadows five above at 95, the edges and corners ten above at 100.
        content->SetPriority(90);
        content->Create();
        content->SetSize({width, height, 0.0f});
        return content;
    }

    // Ends a test with a heap panel. The panel's own Release takes things off the screen but
    // leaves the object alive; the qualified HbRoot::Release then drops the reference. Neither
    // pointer, nor any piece got from the panel, may be used afterwards.
    static void Finish(W2dFramedPanel* panel, W2dGenericItem* content)
    {
        panel->Release();
        panel->HbRoot::Release();
        content->HbRoot::Release();
    }
};

// Checks the rounding through the column and row counts. The inside is as wide as the columns but
// one tile less high than the rows, since the top and bottom rows each give half a tile to it.
TEST_F(Panels, TheFrameIsRoundedUpToTheTileGrid)
{
    // One content size and the grid expected for it.
    struct Case
    {
        float width, height;
        int32_t columns, rows;
        float insideWidth, insideHeight;
        bool rightShadow;
    };
    // Width 0.3 is 9.6 tiles, so 10 columns; height 0.05 is 1.6 tiles, so 2 inside and 3 rows.
    // Height 0 still gives 3 rows, the smallest frame here. Height 0.08 is 2.56 tiles, so 3 inside
    // and 4 rows.
    for (const Case& c :
         {Case{0.3f, 0.05f, 10, 3, 0.3125f, 0.0625f, false}, Case{0.3f, 0.0f, 10, 3, 0.3125f, 0.0625f, false},
          Case{0.1f, 0.08f, 4, 4, 0.125f, 0.09375f, true}})
    {
        W2dPictureItem* content = Content(c.width, c.height);
        auto* panel = new W2dFramedPanel();
        panel->AddRef();
        EXPECT_EQ(panel->Build({0.2f, 0.3f, 0.0f}, content, 1, nullptr), 1);
        EXPECT_EQ(panel->GetColumns(), c.columns) << c.width;
        EXPECT_EQ(panel->GetRows(), c.rows) << c.height;
        EXPECT_FLOAT_EQ(panel->GetInsideWidth(), c.insideWidth);
        EXPECT_FLOAT_EQ(panel->GetInsideHeight(), c.insideHeight);
        // With three rows the right side has a single tile between the corners, and the angle
        // shadow takes it. The straight right shadow exists only from the fourth row on.
        EXPECT_EQ(panel->GetShadow(1) != nullptr, c.rightShadow) << c.height;
        Finish(panel, content);
    }
    // A given size wins over the content's.
    W2dPictureItem* content = Content(0.1f, 0.1f);
    // This panel lives on the stack, so it is ended with its own Release alone and no reference is
    // dropped.
    W2dFramedPanel panel;
    const Vector size = {0.5f, 0.2f, 0.0f};
    // The third argument 0 builds the panel without a background. The size passed last replaces
    // the content's 0.1 by 0.1: 0.5 is exactly 16 tiles, and 0.2 is 6.4 tiles, so 7 inside and 8
    // rows.
    EXPECT_EQ(panel.Build({0.2f, 0.3f, 0.0f}, content, 0, &size), 1);
    EXPECT_EQ(panel.GetColumns(), 16);
    EXPECT_EQ(panel.GetRows(), 8);
    // Without a background the content fills the inside, half a tile in.
    Vector at, extent;
    content->GetPosition(&at);
    content->GetSize(&extent);
    EXPECT_NEAR(at.x, 0.2f - 0.015625f, 1e-6f);
    EXPECT_NEAR(at.y, 0.3f + 0.015625f, 1e-6f);
    EXPECT_NEAR(extent.x, 0.5f, 1e-6f);
    // The content is stretched to the rounded height, 7 tiles or 0.21875, and not to the 0.2 asked
    // for.
    EXPECT_NEAR(extent.y, 7 * u, 1e-6f);
    EXPECT_EQ(panel.GetBackground(), nullptr);
    panel.Release();
    content->HbRoot::Release();

    W2dFramedPanel empty;
    // Without a content Build answers 0 and makes no pieces, so the getters still answer null.
    EXPECT_EQ(empty.Build({0.2f, 0.3f, 0.0f}, nullptr, 1, nullptr), 0);
    EXPECT_EQ(empty.GetEdge(0), nullptr);
}

TEST_F(Panels, EveryPieceHasItsTextureLayerRectangleAndTextureCoordinates)
{
    // Counted before the content is created, so the same number can be expected again once
    // everything has been released.
    int32_t before = Screen()->GetCount();
    W2dPictureItem* content = Content(0.3f, 0.08f);
    auto* panel = new W2dFramedPanel();
    panel->AddRef();
    const float px = 0.2f, py = 0.3f;
    ASSERT_EQ(panel->Build({px, py, 0.0f}, content, 1, nullptr), 1);
    // Inside size for a content of 0.3 by 0.08: ten tiles by three. The whole frame reaches half a
    // tile further on each side, from px - u to px + W and from py to py + H + u.
    const float W = 0.3125f, H = 3 * u;
    ASSERT_EQ(panel->GetRows(), 4);
    // One surface for the content, one for the background and 13 for the frame: four edges, four
    // corners and five shadows.
    EXPECT_EQ(Screen()->GetCount(), before + 1 + 1 + 13);

    // What one piece must look like; the name only labels failures.
    struct Piece
    {
        const char* name;
        W2dPictureItem* item;
        const char* texture;
        int32_t layer;
        float x, y, w, h;
        Uv uvs[4];
    };
    // Edges leave out the corner tiles, so the horizontal ones are 9 tiles long and repeat their
    // texture 9 times, the vertical ones 2. The four corners share one texture, each starting one
    // step further round the same cycle of coordinates. The second angle shadow uses the first
    // one's coordinates with the two components swapped, which mirrors the picture across its
    // diagonal.
    std::vector<Piece> pieces = {
        {"background",
         panel->GetBackground(),
         "FE_MAIN_WHITE_BACKGROUND_TEX",
         80,
         px - u / 2,
         py + u / 2,
         W,
         H,
         {{0, 1}, {1, 1}, {1, 0}, {0, 0}}},
        {"bottom edge",
         panel->GetEdge(3),
         "FE_MAIN_BORDER_TEX",
         100,
         px,
         py + H,
         W - u,
         u,
         {{0, 9}, {1, 9}, {1, 0}, {0, 0}}},
        {"bottom shadow",
         panel->GetShadow(0),
         "FE_MAIN_BORDER_SHADOW_TEX",
         95,
         px,
         py + H,
         W - u,
         u,
         {{0, 1}, {9, 1}, {9, 0}, {0, 0}}},
        {"top edge", panel->GetEdge(0), "FE_MAIN_BORDER_TEX", 100, px, py, W - u, u, {{0, 9}, {1, 9}, {1, 0}, {0, 0}}},
        {"left edge",
         panel->GetEdge(1),
         "FE_MAIN_BORDER_TEX",
         100,
         px - u,
         py + u,
         u,
         2 * u,
         {{0, 2}, {1, 2}, {1, 0}, {0, 0}}},
        {"right edge",
         panel->GetEdge(2),
         "FE_MAIN_BORDER_TEX",
         100,
         px + W - u,
         py + u,
         u,
         2 * u,
         {{0, 2}, {1, 2}, {1, 0}, {0, 0}}},
        {"right shadow",
         panel->GetShadow(1),
         "FE_MAIN_BORDER_SHADOW_TEX",
         95,
         px + W - u,
         py + 2 * u,
         u,
         u,
         {{0, 1}, {2, 1}, {2, 0}, {0, 0}}},
        {"corner shadow",
         panel->GetShadow(2),
         "FE_MAIN_CORNER_SHADOW_TEX",
         95,
         px + W - u,
         py + H,
         u,
         u,
         {{0, 1}, {1, 1}, {1, 0}, {0, 0}}},
        {"first angle shadow",
         panel->GetShadow(3),
         "FE_MAIN_ANGLE_SHADOW_TEX",
         95,
         px + W - u,
         py + u,
         u,
         u,
         {{0, 1}, {1, 1}, {1, 0}, {0, 0}}},
        {"top-left corner",
         panel->GetCorner(0),
         "FE_MAIN_BORDER_CORNER_TEX",
         100,
         px - u,
         py,
         u,
         u,
         {{0, 1}, {1, 1}, {1, 0}, {0, 0}}},
        {"top-right corner",
         panel->GetCorner(1),
         "FE_MAIN_BORDER_CORNER_TEX",
         100,
         px + W - u,
         py,
         u,
         u,
         {{1, 1}, {1, 0}, {0, 0}, {0, 1}}},
        {"bottom-right corner",
         panel->GetCorner(2),
         "FE_MAIN_BORDER_CORNER_TEX",
         100,
         px + W - u,
         py + H,
         u,
         u,
         {{1, 0}, {0, 0}, {0, 1}, {1, 1}}},
        {"bottom-left corner",
         panel->GetCorner(3),
         "FE_MAIN_BORDER_CORNER_TEX",
         100,
         px - u,
         py + H,
         u,
         u,
         {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
        {"second angle shadow",
         panel->GetShadow(4),
         "FE_MAIN_ANGLE_SHADOW_TEX",
         95,
         px - u,
         py + H,
         u,
         u,
         {{1, 0}, {1, 1}, {0, 1}, {0, 0}}},
    };
    for (const Piece& piece : pieces)
    {
        // A missing piece ends the test here, before the calls through its pointer.
        ASSERT_NE(piece.item, nullptr) << piece.name;
        EXPECT_EQ(piece.item->GetTextureId(), piece.texture) << piece.name;
        EXPECT_EQ(piece.item->GetSurface()->GetLayer(), piece.layer) << piece.name;
        // Build leaves the pieces hidden; they appear with the panel's Show further down.
        EXPECT_EQ(piece.item->IsHidden(), 1) << piece.name;
        Vector at, size;
        piece.item->GetPosition(&at);
        piece.item->GetSize(&size);
        EXPECT_NEAR(at.x, piece.x, 1e-6f) << piece.name;
        EXPECT_NEAR(at.y, piece.y, 1e-6f) << piece.name;
        EXPECT_NEAR(size.x, piece.w, 1e-6f) << piece.name;
        EXPECT_NEAR(size.y, piece.h, 1e-6f) << piece.name;
        Vector2 uv[4];
        piece.item->GetCornerUVs(&uv[0], &uv[1], &uv[2], &uv[3]);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ(uv[i].x, piece.uvs[i].u) << piece.name << " corner " << i;
            EXPECT_FLOAT_EQ(uv[i].y, piece.uvs[i].v) << piece.name << " corner " << i;
        }
    }
    // The picture content is centred in the background.
    Vector at;
    content->GetPosition(&at);
    // The spare width 0.3125 - 0.3 is split evenly: 0.2 - 0.015625 + 0.00625 = 0.190625. In
    // height, 0.3 + 0.015625 + 0.006875 = 0.3225.
    EXPECT_NEAR(at.x, px - u / 2 + (W - 0.3f) / 2, 1e-6f);
    EXPECT_NEAR(at.y, py + u / 2 + (H - 0.08f) / 2, 1e-6f);

    // Moving keeps every piece at its offset from the content.
    panel->SetPosition({px + 0.1f, py - 0.2f, 0.0f});
    for (const Piece& piece : pieces)
    {
        Vector moved;
        piece.item->GetPosition(&moved);
        // The tolerance is ten times wider than for the first placement, which leaves room for
        // rounding in the extra float additions.
        EXPECT_NEAR(moved.x, piece.x + 0.1f, 1e-5f) << piece.name;
        EXPECT_NEAR(moved.y, piece.y - 0.2f, 1e-5f) << piece.name;
    }
    Vector contentMoved;
    content->GetPosition(&contentMoved);
    EXPECT_NEAR(contentMoved.x, at.x + 0.1f, 1e-5f);

    // Colours: the content takes them, the frame white with alpha at most 200.
    panel->SetCornerColours({10, 20, 30, 255}, {10, 20, 30, 100}, {10, 20, 30, 255}, {10, 20, 30, 201});
    Rgba c[4];
    panel->GetCornerColours(&c[0], &c[1], &c[2], &c[3]);
    // The panel answers with the content's colours, so the alpha of 255 comes back without the
    // frame's limit.
    EXPECT_EQ(c[0].alpha, 255);
    EXPECT_EQ(c[0].red, 10);
    for (const Piece& piece : pieces)
    {
        piece.item->GetCornerColours(&c[0], &c[1], &c[2], &c[3]);
        EXPECT_EQ(c[0].red, 255) << piece.name;
        // The limit works per corner: 255 becomes 200, 100 is below it and stays, and 201, just
        // above it, becomes 200.
        EXPECT_EQ(c[0].alpha, 200) << piece.name;
        EXPECT_EQ(c[1].alpha, 100) << piece.name;
        EXPECT_EQ(c[3].alpha, 200) << piece.name;
    }

    panel->Show();
    EXPECT_EQ(content->IsHidden(), 0);
    EXPECT_EQ(panel->GetCorner(2)->IsHidden(), 0);
    panel->Hide();
    EXPECT_EQ(panel->GetShadow(4)->IsHidden(), 1);

    // Release takes the content and every piece off the screen.
    Finish(panel, content);
    EXPECT_EQ(Screen()->GetCount(), before);
}

TEST_F(Panels, ATextContentIsCentredInsideTheFrame)
{
    mResources->InkFont("UI_INK_FONT");
    auto* text = new W2dTextGraphicItem("UI_INK_FONT", nullptr);
    text->AddRef();
    // Half the height of the text's box, so the centring of the letters inside the box can be seen
    // as well.
    text->SetCharHeight(0.04f);
    text->Create();
    text->SetSize({0.3f, 0.08f, 0.0f});
    text->SetText("AB");
    W2dFramedPanel panel;
    panel.Build({0.2f, 0.3f, 0.0f}, text, 1, nullptr);
    // Three tile rows inside (0.08 rounds up to three), the text's box centred in them.
    const float insideTop = 0.3f + u / 2, insideHeight = 3 * u;
    // The same centring as for a picture of this size: x is 0.190625 and y is 0.3225.
    const float x = 0.2f - u / 2 + (0.3125f - 0.3f) / 2, y = insideTop + (insideHeight - 0.08f) / 2;
    Vector at;
    text->GetPosition(&at);
    EXPECT_NEAR(at.x, x, 1e-6f);
    EXPECT_NEAR(at.y, y, 1e-6f);

    // Drawn alone, its letters stand left in the text's box, centred in its height: between the
    // top edge and the bottom edge, which covers the inside's last half tile.
    text->Show();
    // Only the text was shown, not the panel, so the frame's pieces are hidden and cannot cover
    // the letters.
    int32_t width = 0, height = 0;
    std::vector<uint32_t> actual = DrawSurfaces(Screen(), kClear, &width, &height);
    // The comparison needs a full frame, so a frame of another size ends the test first.
    ASSERT_EQ(actual.size(), 640u * 480u);
    Reference expected(width, height, kClear);
    // The letters start at 0.3225 + 0.02 = 0.3425 and end at 0.3825. That lies between the top
    // edge's lower side at 0.33125 and the bottom edge's upper side at 0.39375.
    const float inkTop = y + (0.08f - 0.04f) / 2, inkWidth = 2 * 0.04f * kInkFontWidth;
    EXPECT_GT(inkTop, 0.3f + u) << "under the top edge";
    EXPECT_LT(inkTop + 0.04f, 0.3f + insideHeight) << "above the bottom edge";
    expected.Fill(x, inkTop, inkWidth, 0.04f, 0xFFFFFF);
    expected.IgnoreEdges(x, inkTop, inkWidth, 0.04f, actual);
    EXPECT_EQ(framecheck::CheckFrame("ui_framed_panel_text", width, height, actual, expected.pixels, 3), "");
    panel.Release();
    text->HbRoot::Release();
}

TEST_F(Panels, APanelIsDrawnInLayersWithItsFrameAtAlpha200)
{
    W2dPictureItem* content = Content(0.3f, 0.08f);
    auto* panel = new W2dFramedPanel();
    panel->AddRef();
    // Eight tiles exactly. With 1.0 as the full 640 by 480 target a tile is 20 by 15 pixels, so
    // edges, corners and shadows fall on whole pixels. The background starts half a tile in, which
    // is 7.5 pixels down.
    const float px = 0.25f, py = 0.25f;
    ASSERT_EQ(panel->Build({px, py, 0.0f}, content, 1, nullptr), 1);
    // Full alpha reaches the content unchanged, while the frame is held at 200; hence the two
    // kinds of fill below.
    panel->SetColour({255, 255, 255, 255});
    panel->Show();
    int32_t width = 0, height = 0;
    std::vector<uint32_t> actual = DrawSurfaces(Screen(), kClear, &width, &height);
    ASSERT_EQ(actual.size(), 640u * 480u);

    const float W = 0.3125f, H = 3 * u;
    Vector at;
    content->GetPosition(&at);
    Reference expected(width, height, kClear);
    // The fills follow the layers from the lowest up. The order matters because blending at alpha
    // 200 lets what lies below show through.
    expected.Fill(px - u / 2, py + u / 2, W, H, 0xFFFFFF, 200);
    expected.Fill(at.x, at.y, 0.3f, 0.08f, 0x2828C8);
    // Shadows, then the border over them.
    expected.Fill(px, py + H, W - u, u, 0x804020, 200);
    expected.Fill(px + W - u, py + 2 * u, u, u, 0x804020, 200);
    expected.Fill(px + W - u, py + H, u, u, 0x602060, 200);
    expected.Fill(px + W - u, py + u, u, u, 0x206060, 200);
    expected.Fill(px - u, py + H, u, u, 0x206060, 200);
    expected.Fill(px, py + H, W - u, u, 0x30A030, 200);
    expected.Fill(px, py, W - u, u, 0x30A030, 200);
    expected.Fill(px - u, py + u, u, 2 * u, 0x30A030, 200);
    expected.Fill(px + W - u, py + u, u, 2 * u, 0x30A030, 200);
    // The corners do not overlap the edges or each other, so their order among the border pieces
    // is free. They must only come after the shadows.
    for (float x : {px - u, px + W - u})
        for (float y : {py, py + H})
            expected.Fill(x, y, u, u, 0xC8C828, 200);
    // The background and the content have edges between pixels.
    expected.IgnoreEdges(px - u / 2, py + u / 2, W, H, actual);
    expected.IgnoreEdges(at.x, at.y, 0.3f, 0.08f, actual);
    EXPECT_EQ(framecheck::CheckFrame("ui_framed_panel", width, height, actual, expected.pixels, 3), "");
    Finish(panel, content);
}

} // namespace
} // namespace uitest
