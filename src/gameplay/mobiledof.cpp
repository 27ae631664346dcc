// The "MDF" loader and the mobile degree-of-freedom actor.
#include "mobiledof.h"

#include "frame.h"
#include "frameobject.h"
#include "gameplayactortypes.h"
#include "hbchunkstream.h"
#include "hbcommand.h"
#include "hbresource.h"
#include "tsactortyperegistry.h"
#include "w3dframe.h"
#include "w3dnode.h"
#include "w3dobject.h"

#include <cmath>
#include <cstring>
#include <string>

// Loads the motion parameters of a moving part and turns them, together with a model, into speeds
// and rates. The loader parses one chunk into its parameters; the actor copies these in its setup,
// so it holds its own set afterwards. Setup then works in a fixed order: the model must be in
// place before its end placement can be read, and both placements and times must be known before
// the travel is computed. A failing step ends the setup with 0.
HB_DEFINE_CLASS_DESC(MobileDofLoader, HbRoot);
HB_DEFINE_CLASS_DESC(MobileDof, TsDof);

HB_REGISTER_RESOURCE_TYPE(MobileDofLoader, MobileDofLoader::kTypeKey);

namespace
{
constexpr float kTiny = 0.001f;

float Ratio(float a, float b)
{
    return std::fabs(b) <= kTiny ? 0.0f : a / b;
}

/// The longest open or close time a door may give: the motion keeps its times as 64-bit clock
/// ticks.
constexpr float kLongestSeconds = 3600.0f;

/// Reads the file's numbers, naming the first one refused.
struct FieldReader
{
    HbMChunkStream* stream;
    /// The refused number's name and why, or empty.
    std::string refused;

    /// A finite number.
    int Real(float& out, const char* name)
    {
        // A read that fails leaves the refused text empty, so a file that ends too early returns 0
        // without a console message.
        if (!stream->ReadReal(out))
            return 0;
        if (!std::isfinite(out))
        {
            refused = std::string("the ") + name + " is not a finite number";
            return 0;
        }
        return 1;
    }
    /// A time from 0 to an hour.
    int Time(float& out, const char* name, int32_t index)
    {
        const std::string indexed = std::string(name) + " " + std::to_string(index);
        if (!Real(out, indexed.c_str()))
            return 0;
        if (!(out >= 0.0f && out <= kLongestSeconds))
        {
            refused = "the " + indexed + " is not from 0 to 3600 seconds";
            return 0;
        }
        return 1;
    }
};

/// The chunk's fields after the open and close times, in file order.
int ReadRest(FieldReader& read, MobileDofParameters& p)
{
    // The chained tests stop at the first failure, so no later field is read and the refused text
    // keeps naming the first bad number.
    int ok = read.Real(p.spinStart, "spin start speed") && read.Real(p.spinEnd, "spin end speed");
    ok = ok && read.Real(p.spinAxis.x, "spin axis x") && read.Real(p.spinAxis.y, "spin axis y") &&
         read.Real(p.spinAxis.z, "spin axis z");
    // Read in its turn so that the names after it start at the right stream position.
    ok = ok && read.stream->ReadInt32(p.spare);
    for (std::string& name : p.names)
        ok = ok && HbReadCString(read.stream, name);
    return ok;
}

/// The first frame of the hierarchy, parents before children, that holds an object.
Frame* FirstFrameWithObject(Frame* frame)
{
    if (!frame)
        return nullptr;
    // The object list is circular: an empty one has its head linked to itself.
    if (frame->objects.next != &frame->objects)
        return frame;
    for (Frame* child = frame->child; child; child = child->next)
        if (Frame* found = FirstFrameWithObject(child))
            return found;
    return nullptr;
}

Vector Sub(const Vector& a, const Vector& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
} // namespace

// ---- The loader ---------------------------------------------------------------------------------------

int MobileDofLoader::Load(HbStream* stream, const char* name)
{
    auto* chunks = dynamic_cast<HbMChunkStream*>(stream);
    if (!chunks)
        return 0;
    std::string refused;
    const int ok = Read(chunks, &refused);
    if (!ok && !refused.empty())
    {
        const std::string text =
            std::string("Mobile DOF file ") + (name ? name : "") + ": " + refused + "; the file is not loaded\n";
        HbCommandDebugOutput(text.c_str());
    }
    return ok;
}

int MobileDofLoader::ReadChunks(HbMChunkStream* stream)
{
    return Read(stream, nullptr);
}

int MobileDofLoader::Read(HbMChunkStream* stream, std::string* refused)
{
    // The found flag, not the header's value word, says whether a chunk is there.
    HbChunkHeaderFields header;
    // Parsed into a local set and moved into the loader only at the end, so a failure halfway
    // never leaves a mix of old and new values.
    MobileDofParameters p;
    FieldReader read{stream, {}};
    int ok = 0;
    if (stream->FindChunkHeader(kChunkId, 0, 1, &header))
    {
        ok = 1;
        for (int32_t i = 0; i < 3; ++i)
            ok = ok && read.Time(p.openTimes[i], "open time", i);
        for (int32_t i = 0; i < 3; ++i)
            ok = ok && read.Time(p.closeTimes[i], "close time", i);
    }
    else if (stream->FindChunkHeader(kChunkId, 0, 0, &header))
    {
        ok = 1;
        for (int32_t i = 0; i < 3; ++i)
        {
            ok = ok && read.Time(p.openTimes[i], "open time", i);
            // The older layout has a single set of times. Since closing uses them from last to
            // first, opening times 1, 2, 3 give a closing that starts with 3 seconds and ends with
            // 1: the opening in reverse.
            p.closeTimes[i] = p.openTimes[i];
        }
    }
    else
    {
        return 0;
    }
    ok = ok && ReadRest(read, p);
    // Reached after a failed read too, since a chunk that was found must be left either way.
    stream->LeaveChunk();
    if (refused)
        *refused = read.refused;
    if (!ok)
        return 0;
    mParameters = std::move(p);
    return 1;
}

// ---- The actor ----------------------------------------------------------------------------------------

Matrix MobileDofIdentity()
{
    Matrix m;
    std::memset(&m, 0, sizeof m);
    m.right.x = 1.0f;
    m.up.y = 1.0f;
    m.at.z = 1.0f;
    m.flags = kMatrixOrthonormal | kMatrixIdentity;
    return m;
}

MobileDof::MobileDof() : mRest(MobileDofIdentity()), mStart(MobileDofIdentity()), mEnd(MobileDofIdentity()) {}

float MobileDof::OpenTime() const
{
    const float* t = mParameters.openTimes;
    return t[0] + t[1] + t[2];
}

float MobileDof::CloseTime() const
{
    const float* t = mParameters.closeTimes;
    return t[0] + t[1] + t[2];
}

int32_t MobileDof::Setup(const char* loaderName, const char* modelName)
{
    HbResourceManager* resources = HbResourceManager::Instance();
    HbRoot* object = resources && loaderName ? resources->AcquireResource(loaderName) : nullptr;
    auto* loader = HbCastTo<MobileDofLoader>(object);
    // Copied before the release below, which may end the loader's life; after that the pointer is
    // only tested, not followed.
    if (loader)
        mParameters = loader->mParameters;
    if (object)
        object->Release();
    if (!loader)
        return 0;
    if (!LoadModel(modelName) || !HangStaticModel())
        return 0;
    // Only the exact spelling "None" becomes an empty name, and only in the actor's copy; the
    // shared loader keeps its text.
    for (std::string& name : mParameters.names)
        if (name == "None")
            name.clear();
    if (!ReadEndFrames())
        return 0;
    // Fetched after hanging the model, because that step may have put a new frame node in place of
    // the old one.
    W3dNode* node = GetNode();
    Frame* frame = node ? node->GetEngineFrame() : nullptr;
    if (!frame)
        return 0;
    mRest = frame->modelling;
    ComputeTravel();
    return 1;
}

int32_t MobileDof::HangStaticModel()
{
    // A static model is one node without child nodes: it goes under a frame node of its own
    // (at its origin, the hinge), so that it is the two-frame child the open placement is
    // read from while the frame node is what moves.
    auto* model = HbCastTo<W3dObject>(GetNode());
    if (!model || model->GetChildren().GetHead())
        return 1;
    W3dFrame* hinge = W3dFrame::Create();
    if (!hinge)
        return 0;
    // Both are held across the swap: the model leaves its place as the actor's node before it is
    // attached to the hinge, and could otherwise lose its last reference in between.
    hinge->AddRef();
    model->AddRef();
    SetModel(hinge);
    hinge->AttachChild(model);
    model->Release();
    hinge->Release();
    return 1;
}

int32_t MobileDof::ReadEndFrames()
{
    mStart = MobileDofIdentity();
    mEnd = MobileDofIdentity();
    W3dNode* node = GetNode();
    if (!node)
        return 0;
    for (HbPtrListNode* entry = node->GetChildren().GetHead(); entry; entry = entry->next)
    {
        auto* child = static_cast<W3dNode*>(entry->value);
        Frame* frame = child ? child->GetEngineFrame() : nullptr;
        // Children that don't fit are passed over, not treated as errors; the search goes on to
        // the next one.
        if (!frame || !(child->GetFlags() & W3dNode::kVisible) || Frame::CountHierarchy(frame) != 2)
            continue;
        if (Frame* holder = FirstFrameWithObject(frame))
        {
            mEnd = holder->modelling;
            return 1;
        }
    }
    return 0;
}

void MobileDof::ComputeTravel()
{
    const Vector d = Sub(mEnd.pos, mStart.pos);
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    Matrix inverse;
    Matrix relative;
    Matrix::Invert(&inverse, &mStart);
    Matrix::Multiply(&relative, &mEnd, &inverse);
    Vector axis = {0.0f, 0.0f, 0.0f};
    Vector centre = {0.0f, 0.0f, 0.0f};
    float angle = 0.0f;
    Matrix::QueryRotate(&relative, &axis, &angle, &centre);
    // An unusable angle counts as no rotation, leaving the distance alone to set the travel.
    if (!std::isfinite(angle))
        angle = 0.0f;
    // Distance and angle share one scale: a slide of 2 units with a turn of 90 gives a travel of
    // 90, and the speeds below are in that unit per second.
    mTravel = std::fmax(distance, std::fabs(angle));

    const float* open = mParameters.openTimes;
    const float* close = mParameters.closeTimes;
    const float openTotal = OpenTime();
    const float closeTotal = CloseTime();
    // The spin changes evenly over the whole motion: from 0 to 180 in 4 seconds of opening gives
    // 45 per second, and back in 2 seconds of closing gives -90.
    mOpenSpinRate = Ratio(mParameters.spinEnd - mParameters.spinStart, openTotal);
    mCloseSpinRate = Ratio(mParameters.spinStart - mParameters.spinEnd, closeTotal);
    // The area under the trapezoid equals the travel, with each ramp counting half its time.
    // Travel 90 with times 1, 2, 1 gives 90 / (2 + 1) = 30, then an acceleration of 30 and a
    // deceleration of -30.
    mOpenSpeed = Ratio(mTravel, open[1] + (open[0] + open[2]) * 0.5f);
    mOpenAcceleration = Ratio(mOpenSpeed, open[0]);
    mOpenDeceleration = -Ratio(mOpenSpeed, open[2]);
    mCloseSpeed = Ratio(mTravel, close[1] + (close[0] + close[2]) * 0.5f);
    // Signs follow the opening direction: closing begins with the negative rate over its third
    // time and ends with the positive one over its first. Travel 90 with times 2, 1, 4 gives speed
    // 22.5 and rates 11.25 and -5.625.
    mCloseRateA = Ratio(mCloseSpeed, close[0]);
    mCloseRateB = -Ratio(mCloseSpeed, close[2]);
    // Tested here instead of through Ratio, whose fallback is 0, not the neutral 1. Opening in 4
    // seconds and closing in 2 gives 2.
    mTimeRatio = std::fabs(closeTotal) <= kTiny ? 1.0f : openTotal / closeTotal;
}

void MobileDofInstall()
{
    if (TsActorTypeRegistry* registry = TsActorTypeRegistry::Instance())
        TsRegisterActorType<MobileDof>(registry, "MobileDof", kActorTypeMobileDof);
}
