// Helpers for the user-interface tests.
#include "uisupport.h"

#include "fmod3testhooks.h"
#include "fontwriter.h"
#include "hbdatamanager.h"
#include "hbclock.h"
#include "hbcontroller.h"
#include "hbinputaction.h"
#include "hbinputmanager.h"
#include "hbresource.h"
#include "rasterreadback.h"
#include "tsfmod.h"
#include "w2dsurfacelist.h"
#include "win32testhooks.h"

#include "camera.h"
#include "image.h"
#include "pngimage.h"
#include "raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdlib.h>

namespace uitest
{

// Rounds to the nearest tick: at a frequency of 10,000,000, 1.0 / 60 seconds gives 166,667 where a
// bare cast would give 166,666.
int64_t Ticks(double seconds)
{
    return int64_t(std::llround(seconds * double(HbPerformanceFrequency())));
}

// ---- Clocks -------------------------------------------------------------------------------------------------

Clocks::Clocks() : mSavedReal(HbRealClock::Instance()->mCurrentTime), mSavedGame(HbGameClock::Instance()->mGameTime) {}

// Whatever was set or advanced meanwhile is dropped, so nested instances must end in reverse order
// for the outermost values to come back.
Clocks::~Clocks()
{
    HbRealClock::Instance()->mCurrentTime = mSavedReal;
    HbGameClock::Instance()->mGameTime = mSavedGame;
}

void Clocks::SetReal(int64_t ticks)
{
    HbRealClock::Instance()->mCurrentTime = ticks;
}

void Clocks::AdvanceReal(int64_t ticks)
{
    HbRealClock::Instance()->mCurrentTime += ticks;
}

int64_t Clocks::Real() const
{
    return HbRealClock::Instance()->mCurrentTime;
}

void Clocks::SetGame(int64_t ticks)
{
    HbGameClock::Instance()->mGameTime = ticks;
}

void Clocks::AdvanceGame(int64_t ticks)
{
    HbGameClock::Instance()->mGameTime += ticks;
}

int64_t Clocks::Game() const
{
    return HbGameClock::Instance()->mGameTime;
}

// ---- Input --------------------------------------------------------------------------------------------------

InjectedInput::InjectedInput()
{
    HbInputManager* manager = HbInputManager::Instance();
    manager->Reset();
    manager->CreateController(0, "Keyboard");
    manager->PushCommandContext("UI_TEST");
}

InjectedInput::~InjectedInput()
{
    HbInputManager::Instance()->Reset();
}

bool InjectedInput::Bind(const char* action, const char* keyText, const char* state)
{
    // As a binding script does: the tables taken back, the line bound, the tables compiled again.
    HbInputManager* manager = HbInputManager::Instance();
    HbController* keyboard = manager->GetSlotController(0);
    if (!keyboard)
        return false;
    keyboard->BeginBindings();
    // The result is kept until the tables are compiled, so a line that binds nothing still leaves
    // BeginBindings matched by EndBindings.
    int bound = manager->BindFromText("Keyboard", action, keyText, state);
    keyboard->SetContextCount(manager->GetContextNameCount());
    keyboard->EndBindings();
    return bound == 1;
}

void InjectedInput::Press(uint8_t virtualKey)
{
    Win32TestKeyEvent(virtualKey, true);
}

void InjectedInput::Lift(uint8_t virtualKey)
{
    Win32TestKeyEvent(virtualKey, false);
}

int InjectedInput::Frame()
{
    return HbInputManager::Instance()->Update();
}

int InjectedInput::Triggered(const char* action)
{
    HbInputAction* found = HbInputManager::Instance()->FindAction(action);
    return found ? found->IsTriggered() : -1;
}

// ---- Resources ------------------------------------------------------------------------------------------------

Resources::Resources()
{
    // mkdtemp overwrites the six X's in place, hence the writable copy with its own terminator.
    // When it fails, mFolder stays empty and the destructor removes no folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "ui_resources_XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (mkdtemp(name.data()))
        mFolder = name.data();
}

// Takes back one path for each recorded declaration, so an identifier declared twice is removed
// twice. The paths go before the folder that holds their files, and the error_code overload keeps
// a failed removal from throwing out of the destructor.
Resources::~Resources()
{
    for (const std::string& id : mIds)
        HbResourceManager::Instance()->RemovePath(id.c_str());
    std::error_code ignored;
    if (!mFolder.empty())
        std::filesystem::remove_all(mFolder, ignored);
}

void Resources::Declare(const char* id, const std::string& path)
{
    HbResourceManager::Instance()->AddPath(id, path.c_str());
    mIds.push_back(id);
}

void Resources::Text(const char* id, const std::string& text)
{
    std::string path = mFolder + "/" + id + ".txt";
    if (FILE* file = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    Declare(id, path);
}

void Resources::SolidTexture(const char* id, int32_t width, int32_t height, uint32_t argb)
{
    ImageTexture(id, width, height, std::vector<uint32_t>(size_t(width) * size_t(height), argb));
}

void Resources::ImageTexture(const char* id, int32_t width, int32_t height, const std::vector<uint32_t>& argb)
{
    // A pixel count that doesn't match the size declares nothing, and the loop below relies on it
    // to stay within argb.
    if (argb.size() != size_t(width) * size_t(height))
        return;
    Image* image = Image::Create(width, height, 32);
    if (!image)
        return;
    Image::AllocatePixels(image);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            uint32_t c = argb[size_t(y) * size_t(width) + size_t(x)];
            uint8_t* p = image->pixels + y * image->stride + 4 * x;
            // The image holds its bytes as R, G, B, A: 0x80FF4020 is stored as FF, 40, 20, 80.
            p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = uint8_t(c >> 24);
        }
    std::string path = mFolder + "/" + id + ".png";
    Png::WriteImage(image, path.c_str());
    Image::Destroy(image);
    Declare(id, path);
}

void Resources::InkFont(const char* id)
{
    // Cells of 10 x 10 texels of ink, the space first so that its cell is the top left one.
    FontWriterSection section;
    // The sheet's PNG takes this name and lies beside the metrics file of the same base name; only
    // the metrics file is declared.
    section.texture = std::string(id) + "_ink";
    section.baseline = 0;
    section.pitch = 12;
    section.width = 128;
    for (uint32_t code = 32; code < 127; ++code)
        section.cells.push_back({code, 10});
    std::vector<FontWriterSheet> sheets;
    const std::string text = FontWriter::Metrics2({section}, &sheets);
    // All the cells must fit on one sheet, because only the first is painted and written below.
    if (text.empty() || sheets.size() != 1)
        return;
    FontWriterSheet& sheet = sheets[0];
    // Rows and columns 2 to 11 are the space's 10 x 10 cell. Painting it with the section's paper
    // makes the space draw blank while its metrics keep the width of the others.
    for (int32_t row = 2; row < section.pitch; ++row)
        for (int32_t column = 2; column < 2 + 10; ++column)
            std::memcpy(&sheet.rgba[(size_t(row) * size_t(sheet.width) + size_t(column)) * 4], section.paper, 4);
    const std::string base = mFolder + "/" + section.texture;
    if (!FontWriter::WriteText(base + ".met", text) || !FontWriter::WritePng(base + ".png", sheet))
        return;
    Declare(id, base + ".met");
}

// ---- Sounds ---------------------------------------------------------------------------------------------------

namespace
{
std::string MakeFolder(const char* prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

/// The text between the first pair of double quotes.
std::string Quoted(const std::string& args)
{
    // With no quote, or only one, the result is empty; otherwise the quotes themselves are left
    // out, so 0, "a/b.wav", 1 gives a/b.wav.
    size_t open = args.find('"');
    size_t close = open == std::string::npos ? open : args.find('"', open + 1);
    return close == std::string::npos ? std::string() : args.substr(open + 1, close - open - 1);
}
} // namespace

Sounds::Sounds(std::initializer_list<const char*> ids, double seconds) : mFolder(MakeFolder("ui_sounds_"))
{
    // The fixture's timeline stays as it set it (standing still, or moved by each frame's time):
    // on the real time, a short tone would end or not by how fast the machine runs the test.
    const double step = fmod3test::UpdateStep();
    fmod3test::Reset();
    fmod3test::SetUpdateStep(step);
    for (const char* id : ids)
        Declare(id, seconds);
    mStarted = TsFModStart() == 0;
    fmod3test::EnableCallLog(true);
}

// The file is named after the identifier because Read gets the identifier back from the stem of
// the path in the load call. A tone that can't be written is neither declared nor recorded for
// removal.
void Sounds::Declare(const char* id, double seconds, double hz)
{
    std::string path = mFolder + "/" + id + ".wav";
    if (!fmod3test::WriteTone(path, fmod3test::ToneFormat::Wav16, 22050, 1, seconds, hz))
        return;
    HbResourceManager::Instance()->AddPath(id, path.c_str());
    mIds.push_back(id);
}

bool Sounds::Listen()
{
    // The layer is closed before the output is switched and started again afterwards, so the new
    // start is the one that picks up the loopback.
    TsFModClose();
    fmod3test::UseLoopback(true);
    mStarted = TsFModStart() == 0;
    return mStarted;
}

void Sounds::DeclareLooping(const char* id, double seconds)
{
    Declare(id, seconds);
    // Only a tree made here is marked as owned. On a later call the root already exists, so the
    // mark stays as the first call left it.
    if (!HbDataManager::Root())
        mMadeData = HbDataManager::Create() == 1;
    TDataManagerContainer* root = HbDataManager::Root();
    if (!root)
        return;
    TDataManagerContainer* sounds = root->FindContainer("SOUNDS");
    if (!sounds)
    {
        sounds = new TDataManagerContainer("SOUNDS");
        root->AttachChild(sounds);
    }
    // A description is named by the identifier up to its last '_'.
    std::string name = id;
    // "UI_HUM_WAV" becomes "UI_HUM"; an identifier without '_' is kept whole.
    name.resize(name.rfind('_') == std::string::npos ? name.size() : name.rfind('_'));
    auto* description = new TDataManagerContainer(name.c_str());
    description->SetString("LOOP_MODE", "NORMAL");
    sounds->AttachChild(description);
    mDescribed.push_back(name);
}

// The layer closes first, while the descriptions and tone files it was started with still exist. A
// data tree made here is destroyed whole; one that was already there is kept, and each description
// put in it is followed by an empty container of the same name.
Sounds::~Sounds()
{
    TsFModClose();
    if (mMadeData)
        HbDataManager::Destroy();
    else if (TDataManagerContainer* sounds =
                 HbDataManager::Root() ? HbDataManager::Root()->FindContainer("SOUNDS") : nullptr)
        for (const std::string& name : mDescribed)
            sounds->AttachChild(new TDataManagerContainer(name.c_str())); // describes nothing
    HbResourceManager* manager = HbResourceManager::Instance();
    // Removes until no path is left, which covers an identifier declared more than once; its
    // second entry in mIds then finds nothing to do. Paths that others declared under the same
    // identifier go too.
    for (const std::string& id : mIds)
        while (manager->GetPathCount(id.c_str()) > 0)
            manager->RemovePath(id.c_str());
    fmod3test::Reset();
    std::error_code ignored;
    if (!mFolder.empty())
        std::filesystem::remove_all(mFolder, ignored);
}

double ToneAmplitude(const std::vector<float>& frames, int side, double hz, int rate)
{
    // A Goertzel filter over the side's samples.
    const size_t n = frames.size() / 2;
    if (n == 0 || rate <= 0)
        return 0.0;
    // The recurrence below resonates at hz and needs only this one cosine, with the last two
    // states carried from sample to sample.
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double s0 = frames[i * 2 + size_t(side)] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A sine of amplitude a over n samples gives a magnitude of about a * n / 2, so 2 / n scales
    // it back: 0.5 over 1000 samples gives about 250, then 0.5. Rounding can push the power just
    // below zero, which max keeps out of the square root.
    return 2.0 * std::sqrt(std::max(0.0, power)) / double(n);
}

// Goes on from the log entry where the last call stopped, so no play is counted twice. Load calls
// pair a sample's logged name with its identifier, and play calls are looked up in those pairs; a
// play whose sample has no pair is left out.
void Sounds::Read()
{
    const std::vector<fmod3test::Call>& log = fmod3test::CallLog();
    for (; mRead < log.size(); ++mRead)
    {
        const fmod3test::Call& call = log[mRead];
        // A load that failed gave no sample, so there is no name to pair.
        if (call.name == "FSOUND_Sample_Load" && call.result != "null")
        {
            std::string file = std::filesystem::path(Quoted(call.args)).stem().string();
            mSamples.emplace_back(call.result, file);
        }
        else if (call.name == "FSOUND_PlaySound")
        {
            // The sample is what follows the first comma: "0, sample3" gives "sample3".
            std::string sample = call.args.substr(call.args.find(", ") + 2);
            for (const auto& [name, id] : mSamples)
                if (name == sample)
                    mPlayed.push_back(id);
        }
    }
}

std::vector<std::string> Sounds::Played()
{
    Read();
    return mPlayed;
}

// Reads before clearing, so that loads still waiting in the log reach mSamples. Without that, a
// sound loaded before Clear and played after it could not be named. The pairs themselves are kept,
// and mRead returns to 0 because the log starts over.
void Sounds::Clear()
{
    Read();
    mPlayed.clear();
    fmod3test::ClearCallLog();
    mRead = 0;
}

// ---- Frames ---------------------------------------------------------------------------------------------------

std::vector<uint32_t> DrawSurfaces(W2dSurfaceList* list, uint32_t clear, int32_t* width, int32_t* height)
{
    std::vector<uint32_t> pixels;
    Camera* camera = list ? list->GetCamera() : nullptr;
    if (!camera)
        return pixels;
    const Rgba colour = {uint8_t(clear >> 16), uint8_t(clear >> 8), uint8_t(clear), uint8_t(clear >> 24)};
    // If either call fails, no update is open, so returning without EndUpdate is right. The width
    // and height are left unwritten whenever the result is empty.
    if (!Camera::Clear(camera, &colour, kCameraClearImage | kCameraClearZ) || !Camera::BeginUpdate(camera))
        return pixels;
    list->Render();
    Camera::EndUpdate(camera);
    // Read only after EndUpdate, when the drawing is finished; the default keepAlpha gives each
    // pixel an alpha of FF.
    pixels = framecheck::ReadRaster(camera->frameBuffer);
    if (!pixels.empty())
    {
        *width = camera->frameBuffer->width;
        *height = camera->frameBuffer->height;
    }
    return pixels;
}

namespace
{
// Mixes each colour channel by alpha / 255, rounds to nearest and makes the result opaque. A
// channel of 200 at alpha 51 over 100 gives 200 * 0.2 + 100 * 0.8 = 120.
uint32_t Blend(uint32_t below, uint32_t rgb, uint8_t alpha)
{
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8)
    {
        float a = float(alpha) / 255.0f;
        float c = float((rgb >> shift) & 0xFF) * a + float((below >> shift) & 0xFF) * (1.0f - a);
        out |= uint32_t(std::lround(c)) << shift;
    }
    return out;
}
} // namespace

// The left and top bounds are included and the right and bottom ones are not, so rectangles that
// share an edge don't both claim a centre lying on it. With width 8, x 0.25 and w 0.5, the centres
// from 0.3125 to 0.6875 match, which paints columns 2 to 5.
void Reference::Fill(float x, float y, float w, float h, uint32_t rgb, uint8_t alpha)
{
    for (int32_t py = 0; py < height; ++py)
    {
        float cy = (float(py) + 0.5f) / float(height);
        if (cy < y || cy >= y + h)
            continue;
        for (int32_t px = 0; px < width; ++px)
        {
            float cx = (float(px) + 0.5f) / float(width);
            if (cx < x || cx >= x + w)
                continue;
            uint32_t& pixel = pixels[size_t(py) * size_t(width) + size_t(px)];
            pixel = Blend(pixel, rgb, alpha);
        }
    }
}

// Call this after the Fill calls, since a later Fill would paint over the pixels copied here. If
// the frame sizes differ, the reference stays as it is.
void Reference::IgnoreEdges(float x, float y, float w, float h, const std::vector<uint32_t>& actual, float margin)
{
    if (actual.size() != pixels.size())
        return;
    const float left = x * float(width), right = (x + w) * float(width);
    const float top = y * float(height), bottom = (y + h) * float(height);
    for (int32_t py = 0; py < height; ++py)
        for (int32_t px = 0; px < width; ++px)
        {
            float cx = float(px) + 0.5f, cy = float(py) + 0.5f;
            bool insideX = cx > left - margin && cx < right + margin;
            bool insideY = cy > top - margin && cy < bottom + margin;
            // With an edge at 10 and a margin of 1, the centres 9.5 and 10.5 are near it and 8.5
            // and 11.5 are not, so columns 9 and 10 are taken.
            bool nearX = std::fabs(cx - left) <= margin || std::fabs(cx - right) <= margin;
            bool nearY = std::fabs(cy - top) <= margin || std::fabs(cy - bottom) <= margin;
            // Being near one edge line counts only within the rectangle's extent along it;
            // otherwise whole rows and columns of the frame would escape comparison.
            if ((nearX && insideY) || (nearY && insideX))
            {
                size_t i = size_t(py) * size_t(width) + size_t(px);
                pixels[i] = actual[i];
            }
        }
}

namespace
{
// The largest difference of the three colour channels, not their sum; alpha is ignored. 0x102030
// against 0x102838 gives 8.
int ChannelDistance(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}
} // namespace

std::string FramedPageShape(const std::vector<uint32_t>& pixels, int32_t width, int32_t height, uint32_t scene,
                            uint32_t corner, int32_t fromRow, FramedBox* box, int faint)
{
    *box = FramedBox{};
    if (pixels.size() != size_t(width) * size_t(height))
        return "no frame to read";
    auto at = [&](int32_t x, int32_t y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; };
    auto drawn = [&](int32_t x, int32_t y) { return ChannelDistance(at(x, y), scene) > faint; };
    // Starts inside out, so the first drawn pixel sets all four sides and a frame with none stays
    // Empty.
    FramedBox found{width, height, 0, 0};
    for (int32_t y = std::max(fromRow, 0); y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (drawn(x, y))
            {
                found.left = std::min(found.left, x);
                found.top = std::min(found.top, y);
                found.right = std::max(found.right, x + 1);
                found.bottom = std::max(found.bottom, y + 1);
            }
    // Showing nothing but the scene is not an error: the caller sees it from the empty box. From
    // here on the box is filled in even when a message is returned.
    if (found.Empty())
        return "";
    *box = found;
    const auto where = [](int32_t x, int32_t y) { return std::to_string(x) + ", " + std::to_string(y); };
    // The corner's colour over the scene at any alpha, as a wiping frame draws it.
    auto isCorner = [&](uint32_t pixel)
    {
        // Alpha is worked out from the channel where the corner and the scene differ most, as the
        // widest span suffers least from rounding.
        int widest = 0;
        for (int shift = 0; shift <= 16; shift += 8)
            if (std::abs(int((corner >> shift) & 0xFF) - int((scene >> shift) & 0xFF)) >
                std::abs(int((corner >> widest) & 0xFF) - int((scene >> widest) & 0xFF)))
                widest = shift;
        const auto channel = [](uint32_t colour, int shift) { return float((colour >> shift) & 0xFF); };
        const float span = channel(corner, widest) - channel(scene, widest);
        // When the corner and scene colours are the same, no alpha can be found and no pixel
        // passes.
        if (std::fabs(span) < 1.0f)
            return false;
        // With a scene channel of 0 and a corner channel of 200, a pixel of 100 gives alpha 0.5.
        // Another channel going from 40 to 80 must then be within 12 of 60.
        const float alpha = (channel(pixel, widest) - channel(scene, widest)) / span;
        // Under 0.1 the pixel is too close to the scene to count as a corner; the slack above 1
        // allows for rounding.
        if (alpha < 0.1f || alpha > 1.05f)
            return false;
        for (int shift = 0; shift <= 16; shift += 8)
        {
            const float expected = channel(scene, shift) + alpha * (channel(corner, shift) - channel(scene, shift));
            if (std::fabs(channel(pixel, shift) - expected) > 12.0f)
                return false;
        }
        return true;
    };
    // A pixel in from three corners (the fourth has the drop shadow under it): the frame's edge
    // pixels are the device's to filter.
    const int32_t corners[3][2] = {
        {found.left + 1, found.top + 1}, {found.right - 2, found.top + 1}, {found.left + 1, found.bottom - 2}};
    // Right and bottom are exclusive, so the last column is right - 1 and one pixel in from it is
    // right - 2.
    for (const auto& c : corners)
        if (!isCorner(at(c[0], c[1])))
            return "no frame's corner at " + where(c[0], c[1]) + " of the drawn box " + where(found.left, found.top) +
                   " to " + where(found.right, found.bottom);
    // The outermost ring is skipped here as well, and the first scene-coloured pixel in row order
    // is the one reported.
    for (int32_t y = found.top + 1; y < found.bottom - 1; ++y)
        for (int32_t x = found.left + 1; x < found.right - 1; ++x)
            if (!drawn(x, y))
                return "the scene shows at " + where(x, y) + " inside the frame " + where(found.left, found.top) +
                       " to " + where(found.right, found.bottom);
    return "";
}

} // namespace uitest
