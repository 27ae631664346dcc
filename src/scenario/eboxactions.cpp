// The event-box action kinds.
#include "eboxactions.h"

#include "eboxkinds_local.h"
#include "gameprofile.h"
#include "hbchunkstream.h"
#include "hbresource.h"
#include "logicalinventory.h"
#include "tsactorlayer.h"

#include <Python.h>

// Reads, writes and runs the actions an event box can hold. Each kind reads its base class's data
// first and then its own, mostly inside a chunk, and Write puts them out in the same order.
// Execute then uses the stored fields: it calls an actor's script with a parameter tuple, changes
// a logical inventory or runs a console command. The command action resolves its command when the
// line is set and checks it again when it runs.
HB_DEFINE_CLASS_DESC(EBoxActorAction, YoEBoxAAction);
HB_DEFINE_CLASS_DESC(EBoxInventoryAction, YoEBoxAAction);
EBOX_DEFINE_KIND(EBoxActorBhvAction, YoEBoxAAction);
EBOX_DEFINE_KIND(EBoxPhysicalInventoryAddAction, YoEBoxAAction);
EBOX_DEFINE_KIND(EBoxPhysicalInventoryRemoveAction, YoEBoxAAction);
EBOX_DEFINE_KIND(EBoxGlobalLogicalInventoryAddAction, YoEBoxAAction);
EBOX_DEFINE_KIND(EBoxGlobalLogicalInventoryRemoveAction, YoEBoxAAction);
EBOX_DEFINE_KIND(EBoxSectorLogicalInventoryAddAction, YoEBoxAAction);
EBOX_DEFINE_KIND(EBoxSectorLogicalInventoryRemoveAction, YoEBoxAAction);
EBOX_DEFINE_KIND(ScenaricCameraStateAction, YoEBoxAAction);
EBOX_DEFINE_KIND(ExecuteHbCommandAction, YoEBoxAAction);

namespace
{
int WriteText(HbMChunkStream* stream, const std::string& text)
{
    return HbWriteCStringToStream(stream, text.c_str());
}

/// A list's count byte: 0 absent, 1 to 127 its length; 128 or more (negative) is refused, and
/// so is a length the stream cannot hold at minBytes an item.
int ReadCount(HbMChunkStream* stream, int64_t minBytes, int32_t* count)
{
    int8_t byte = 0;
    // The byte is signed, so 128 arrives as -128 and is refused. A count of 100 at 4 bytes an item
    // needs 400 bytes left. For strings the minimum is 1, their zero byte.
    if (!stream->ReadInt8(byte) || byte < 0 || int64_t(byte) * minBytes > EBoxBytesLeft(stream))
        return 0;
    *count = byte;
    return 1;
}

/// Adds the item to the inventory or removes it once; 1 when there was an inventory to change.
int32_t ChangeLogicalInventory(StringHashMap* inventory, const std::string& item, bool add)
{
    if (!inventory)
        return 0;
    if (add)
        LogicalInventoryAdd(*inventory, item.c_str());
    else
        LogicalInventoryRemove(*inventory, item.c_str());
    return 1;
}

/// Releases the references held on a parameter tuple's parts.
struct PyRef
{
    PyObject* object = nullptr;
    // Py_XDECREF accepts null, so a part that was never made needs no check. A PyRef must not be
    // copied, as each copy would drop the same reference.
    ~PyRef() { Py_XDECREF(object); }
};
} // namespace

// ---- Behaviour requests ------------------------------------------------------------------------------

int EBoxActorBhvAction::Read(HbMChunkStream* stream)
{
    // The lists are emptied before anything can fail, so reading into a used action never mixes
    // old and new parameters.
    mStrings.clear();
    mReals.clear();
    mIntegers.clear();
    if (!EBoxActorAction::Read(stream))
        return 0;
    HbChunkHeaderFields header;
    // Without the chunk, the data is just the behaviour's name and all three lists stay empty.
    if (!stream->FindChunkHeader(kChunkId, 0, 0, &header))
        return HbReadCString(stream, mBehaviour);
    int ok = HbReadCString(stream, mBehaviour);
    int32_t count = 0;
    ok = ok && ReadCount(stream, 1, &count);
    for (int32_t i = 0; ok && i < count; ++i)
    {
        std::string text;
        ok = HbReadCString(stream, text);
        mStrings.push_back(text);
    }
    // Each list's count follows the previous list's last item directly, so once one item fails
    // nothing after it can be located and ok skips the rest.
    ok = ok && ReadCount(stream, 4, &count);
    for (int32_t i = 0; ok && i < count; ++i)
    {
        float value = 0.0f;
        ok = stream->ReadReal(value);
        mReals.push_back(value);
    }
    ok = ok && ReadCount(stream, 4, &count);
    for (int32_t i = 0; ok && i < count; ++i)
    {
        int32_t value = 0;
        ok = stream->ReadInt32(value);
        mIntegers.push_back(value);
    }
    // The chunk's end is where the next object starts, even for a refused one.
    stream->LeaveChunk();
    return ok;
}

int EBoxActorBhvAction::Write(HbMChunkStream* stream)
{
    // ReadCount takes at most 127, so a longer list is refused here before a single byte is
    // written.
    if (mStrings.size() > 127 || mReals.size() > 127 || mIntegers.size() > 127)
        return 0;
    int ok = EBoxActorAction::Write(stream);
    // BeginChunk runs even when the base class failed to write, because EndChunk is called on
    // every path below.
    ok = stream->BeginChunk(kChunkId, 0, 0, 1) != 0 && ok;
    ok = ok && WriteText(stream, mBehaviour) && stream->WriteInt8(int8_t(mStrings.size()));
    for (const std::string& text : mStrings)
        ok = ok && WriteText(stream, text);
    ok = ok && stream->WriteInt8(int8_t(mReals.size()));
    for (float value : mReals)
        ok = ok && stream->WriteReal(value);
    ok = ok && stream->WriteInt8(int8_t(mIntegers.size()));
    for (int32_t value : mIntegers)
        ok = ok && stream->WriteInt32(value);
    return stream->EndChunk() != 0 && ok;
}

int32_t EBoxActorBhvAction::Execute()
{
    if (!Py_IsInitialized())
        return 4;
    // With no parameters at all the script gets a null parameter, not a tuple of three "None"
    // strings.
    if (mStrings.empty() && mReals.empty() && mIntegers.empty())
        return TsActorByNameCallScript(mName.c_str(), mBehaviour.c_str(), nullptr);
    // An absent list reaches the script as the string "None".
    PyRef strings, reals, integers, parameter;
    strings.object = mStrings.empty() ? PyUnicode_FromString("None") : PyTuple_New(Py_ssize_t(mStrings.size()));
    // PyTuple_SET_ITEM takes over the new string's reference, so nothing is released here. A
    // string that could not be made leaves a null item and a Python error, which is caught below.
    for (size_t i = 0; strings.object && i < mStrings.size(); ++i)
        PyTuple_SET_ITEM(strings.object, Py_ssize_t(i), PyUnicode_FromString(mStrings[i].c_str()));
    reals.object = mReals.empty() ? PyUnicode_FromString("None") : PyTuple_New(Py_ssize_t(mReals.size()));
    // Each number is wrapped in a tuple of its own: 1.5 and 2.0 become ((1.5,), (2.0,)), and the
    // integers follow the same form. The strings are not wrapped: ("a", "b").
    for (size_t i = 0; reals.object && i < mReals.size(); ++i)
        PyTuple_SET_ITEM(reals.object, Py_ssize_t(i), Py_BuildValue("(f)", double(mReals[i])));
    integers.object = mIntegers.empty() ? PyUnicode_FromString("None") : PyTuple_New(Py_ssize_t(mIntegers.size()));
    for (size_t i = 0; integers.object && i < mIntegers.size(); ++i)
        PyTuple_SET_ITEM(integers.object, Py_ssize_t(i), Py_BuildValue("(i)", int(mIntegers[i])));
    if (strings.object && reals.object && integers.object)
        parameter.object = PyTuple_Pack(3, strings.object, reals.object, integers.object);
    if (!parameter.object || PyErr_Occurred())
    {
        // A pending error has to be cleared, or a later, unrelated Python call would appear to
        // have failed.
        PyErr_Clear();
        return 4;
    }
    return TsActorByNameCallScript(mName.c_str(), mBehaviour.c_str(), parameter.object);
}

// ---- Physical inventory and camera: fields only ----------------------------------------------------

int32_t EBoxPhysicalInventoryAddAction::Execute()
{
    return 0;
}

int EBoxPhysicalInventoryRemoveAction::Read(HbMChunkStream* stream)
{
    // The second name has no chunk of its own and follows the base data directly, so the base must
    // be read first.
    return EBoxInventoryAction::Read(stream) && HbReadCString(stream, mSecondName);
}

int EBoxPhysicalInventoryRemoveAction::Write(HbMChunkStream* stream)
{
    return EBoxInventoryAction::Write(stream) && WriteText(stream, mSecondName);
}

int ScenaricCameraStateAction::Read(HbMChunkStream* stream)
{
    if (!YoEBoxAAction::Read(stream))
        return 0;
    HbChunkHeaderFields header;
    // The chunk is optional: without it the read succeeds and the name and both values keep what
    // they held.
    if (!stream->FindChunkHeader(kChunkId, 0, 0, &header))
        return 1;
    const int ok = HbReadCString(stream, mName) && stream->ReadReal(mFirst) && stream->ReadReal(mSecond);
    stream->LeaveChunk();
    return ok;
}

int ScenaricCameraStateAction::Write(HbMChunkStream* stream)
{
    int ok = YoEBoxAAction::Write(stream);
    ok = stream->BeginChunk(kChunkId, 0, 0, 1) != 0 && ok;
    ok = ok && WriteText(stream, mName) && stream->WriteReal(mFirst) && stream->WriteReal(mSecond);
    return stream->EndChunk() != 0 && ok;
}

// ---- Logical inventories -------------------------------------------------------------------------------

int32_t EBoxGlobalLogicalInventoryAddAction::Execute()
{
    // The inventory is asked for at each execution and not kept, so an action read before the
    // inventory exists still works once it does.
    return ChangeLogicalInventory(EBoxGlobalInventory(), mName, true);
}

int32_t EBoxGlobalLogicalInventoryRemoveAction::Execute()
{
    return ChangeLogicalInventory(EBoxGlobalInventory(), mName, false);
}

int32_t EBoxSectorLogicalInventoryAddAction::Execute()
{
    return ChangeLogicalInventory(EBoxSectorInventory(), mName, true);
}

int32_t EBoxSectorLogicalInventoryRemoveAction::Execute()
{
    return ChangeLogicalInventory(EBoxSectorInventory(), mName, false);
}

// ---- Console command --------------------------------------------------------------------------------------

int ExecuteHbCommandAction::Read(HbMChunkStream* stream)
{
    if (!YoEBoxAAction::Read(stream))
        return 0;
    HbChunkHeaderFields header;
    std::string line;
    if (stream->FindChunkHeader(kChunkId, 0, 0, &header))
    {
        const int ok = HbReadCString(stream, line);
        stream->LeaveChunk();
        if (!ok)
            return 0;
    }
    // With no chunk the line is empty, which also clears a command resolved earlier. A line cut
    // short returns before this point and leaves the earlier command in place.
    SetName(line.c_str());
    return 1;
}

int ExecuteHbCommandAction::Write(HbMChunkStream* stream)
{
    int ok = YoEBoxAAction::Write(stream);
    ok = stream->BeginChunk(kChunkId, 0, 0, 1) != 0 && ok;
    ok = ok && WriteText(stream, mLine);
    return stream->EndChunk() != 0 && ok;
}

void ExecuteHbCommandAction::SetName(const char* line)
{
    mLine = line ? line : "";
    mArgs.Tokenize(mLine.c_str());
    HbCommandManager* commands = HbCommandManager::Instance();
    // The first token is the command's name. An empty line has no token, so mCommand becomes null;
    // the same happens when no command of that name is registered yet, and only another SetName
    // looks for it again.
    mCommand = commands && mArgs.GetCount() > 0 ? commands->FindCommand(mArgs.GetToken(0).c_str()) : nullptr;
}

int32_t ExecuteHbCommandAction::Execute()
{
    // Only a command still registered under its name runs: one that went is not called.
    HbCommandManager* commands = HbCommandManager::Instance();
    // mCommand is only compared here, not dereferenced, so a pointer to a command that is gone
    // does no harm. Testing it first also ensures that token 0 exists, since SetName finds a
    // command only when there is one.
    if (!mCommand || !commands || commands->FindCommand(mArgs.GetToken(0).c_str()) != mCommand)
        return 0;
    return mCommand->Execute(mArgs, 0);
}
