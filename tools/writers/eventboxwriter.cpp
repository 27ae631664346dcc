// The event-box set writer.
#include "eventboxwriter.h"

#include "hbchunkstream.h"
#include "skeletonwriter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace
{
/// Ends the chunk whose contents began at start (BeginChunk's answer, 0 when its header
/// could not be written). EndChunk answers the chunk's size, which is 0 for an empty chunk as
/// well as on failure: the size is compared with the bytes written since the start.
int EndChunkAt(HbMChunkStream* stream, uint32_t start)
{
    // Read while the chunk is still open, so the difference from start is the size of its
    // contents: from 28 to 60 the answer must be 32, and an empty chunk passes with 0.
    const int64_t end = stream->Tell();
    const uint32_t size = stream->EndChunk();
    return start != 0 && end >= int64_t(start) && int64_t(size) == end - int64_t(start) ? 1 : 0;
}

// Writes one list of a box, its conditions or actions, as a chunk; key1 tells the lists apart. The
// count goes into the header as given, while the objects written are those in the vector, so a
// description can state a count that differs from its list.
int WriteObjects(HbMChunkStream* stream, uint32_t key1, int64_t count, const std::vector<EBoxObjectEntry>& objects)
{
    const uint32_t start = stream->BeginChunk(EventBoxWriter::kChunkId, key1, 0, uint32_t(count));
    int ok = 1;
    for (const EBoxObjectEntry& object : objects)
    {
        // Descriptions hold the key without the leading underscore that the stream carries:
        // SCEEXECHBCMD goes out as _SCEEXECHBCMD.
        const std::string type = "_" + object.key;
        ok = ok && HbWriteCStringToStream(stream, type.c_str());
        ok = ok && stream->WriteBytes(object.fields.data(), object.fields.size()) == object.fields.size();
    }
    // The chunk is closed before ok is looked at, so that a failed write still leaves begin and
    // end paired.
    return EndChunkAt(stream, start) && ok;
}

// A negative count means the list's own length. Zero is taken as given, and in Bytes it leaves out
// even a filled list.
int64_t CountOf(int64_t given, size_t listed)
{
    return given < 0 ? int64_t(listed) : given;
}
/// The first field's bytes, then the others, made in one block (GCC 12 reports a false overflow when
/// bytes are inserted after a vector of four).
std::vector<uint8_t> Fields(const std::vector<uint8_t>& first, const std::vector<uint8_t>& extra)
{
    std::vector<uint8_t> fields(first.size() + extra.size());
    std::copy(first.begin(), first.end(), fields.begin());
    std::copy(extra.begin(), extra.end(), fields.begin() + std::ptrdiff_t(first.size()));
    return fields;
}
} // namespace

// Puts the low byte first whatever the host's order. The value is made unsigned before shifting,
// so -2 gives FE FF FF FF.
std::vector<uint8_t> EBoxObjectEntry::Int(int32_t value)
{
    const uint32_t v = uint32_t(value);
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Keeps the real's bit pattern rather than converting its value: 1.0 gives 00 00 80 3F.
std::vector<uint8_t> EBoxObjectEntry::Real(float value)
{
    int32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return Int(bits);
}

std::vector<uint8_t> EBoxObjectEntry::Str(const std::string& text)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// An action's fields start with its delay as a real; the bytes its kind needs follow unchanged.
EBoxObjectEntry EBoxObjectEntry::Action(const std::string& key, float delay, const std::vector<uint8_t>& extra)
{
    return {key, Fields(Real(delay), extra)};
}

// A condition starts with the expected result as an integer, in the place where an action has its
// delay.
EBoxObjectEntry EBoxObjectEntry::Condition(const std::string& key, int32_t expected, const std::vector<uint8_t>& extra)
{
    return {key, Fields(Int(expected), extra)};
}

// Writes the box count, then an outer chunk with one unit per box: a header chunk and up to three
// lists. Failures are gathered in ok while the chunks go on being closed, and any failure gives an
// empty vector instead of a partial set.
std::vector<uint8_t> EventBoxWriter::Bytes(const std::vector<EBoxEntry>& boxes, int64_t boxCount)
{
    // The pointer is kept beside the stream because the finished bytes are read from the buffer at
    // the end, while the stream is still in scope.
    auto* buffer = new VectorStreamBuf();
    HbMChunkStream stream(buffer);
    int ok = stream.WriteInt32(int32_t(CountOf(boxCount, boxes.size())));
    // No boxes: an empty outer chunk, which the game's reader takes.
    const uint32_t outer = stream.BeginChunk(kChunkId, 0, 0, 1);
    for (const EBoxEntry& box : boxes)
    {
        const int64_t c = CountOf(box.conditionCount, box.conditions.size());
        const int64_t a = CountOf(box.actionCount, box.actions.size());
        const int64_t e = CountOf(box.elseCount, box.elseActions.size());
        // The first key marks the level or list: 1 the unit, 2 its header, 3 the conditions, 4 the
        // actions and 5 the else actions.
        const uint32_t unit = stream.BeginChunk(kChunkId, 1, 0, 1);
        const uint32_t header = stream.BeginChunk(kChunkId, 2, 0, 1);
        for (float v : box.centre)
            ok = ok && stream.WriteReal(v);
        for (float v : box.size)
            ok = ok && stream.WriteReal(v);
        // The header states all three counts, zeros included, before the lists they describe.
        ok = ok && stream.WriteInt32(int32_t(c)) && stream.WriteInt32(int32_t(a)) && stream.WriteInt32(int32_t(e)) &&
             stream.WriteInt32(box.mode);
        ok = EndChunkAt(&stream, header) && ok;
        if (c > 0)
            ok = WriteObjects(&stream, 3, c, box.conditions) && ok;
        if (a > 0)
            ok = WriteObjects(&stream, 4, a, box.actions) && ok;
        // Else actions need conditions to fail: without conditions their chunk is left out, even
        // when e is above 0.
        if (c > 0 && e > 0)
            ok = WriteObjects(&stream, 5, e, box.elseActions) && ok;
        ok = EndChunkAt(&stream, unit) && ok;
    }
    ok = EndChunkAt(&stream, outer) && ok;
    return ok ? buffer->Bytes() : std::vector<uint8_t>();
}

// ---- The game's kinds ----------------------------------------------------------------------------

namespace
{
using Bytes = std::vector<uint8_t>;

void Append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

/// A framework chunk header and its content, as the chunk stream's writer would put it.
Bytes Chunk(uint32_t id, const Bytes& content)
{
    Bytes out;
    const uint32_t size = uint32_t(content.size());
    const uint32_t value = 1;
    const uint32_t reserved = 0xFFFFFFFFu;
    // The sum of the other six words and a constant, wrapping at 32 bits. The reserved word counts
    // as -1 and cancels the value 1, so id 4930 with 5 bytes of content gives 4930 + 5 + 713760 =
    // 718695.
    const uint32_t checksum = id + size + 0 + 0 + value + reserved + 0xAE420u;
    for (uint32_t word : {id, size, 0u, 0u, value, reserved, checksum})
        Append(out, EBoxObjectEntry::Int(int32_t(word)));
    Append(out, content);
    return out;
}
} // namespace

EBoxObjectEntry EBoxKinds::Behaviour(float delay, const std::string& actor, const std::string& behaviour,
                                     const std::vector<std::string>& strings, const std::vector<float>& reals,
                                     const std::vector<int32_t>& integers, int32_t stringCount)
{
    // The behaviour's name comes first, then strings, reals and integers in that order, each list
    // led by a count of one byte.
    Bytes content = EBoxObjectEntry::Str(behaviour);
    // A stringCount of 0 or more is written in place of the real number of strings; the strings
    // themselves are written in full either way.
    content.push_back(uint8_t(stringCount < 0 ? int32_t(strings.size()) : stringCount));
    for (const std::string& text : strings)
        Append(content, EBoxObjectEntry::Str(text));
    content.push_back(uint8_t(reals.size()));
    for (float value : reals)
        Append(content, EBoxObjectEntry::Real(value));
    content.push_back(uint8_t(integers.size()));
    for (int32_t value : integers)
        Append(content, EBoxObjectEntry::Int(value));
    // The actor's name stands before the chunk, which holds only the behaviour and its arguments.
    Bytes fields = EBoxObjectEntry::Str(actor);
    Append(fields, Chunk(4929, content));
    return EBoxObjectEntry::Action("EBXBHVACTION", delay, fields);
}

EBoxObjectEntry EBoxKinds::BareBehaviour(float delay, const std::string& actor, const std::string& behaviour)
{
    // Uses the same key as Behaviour, but the behaviour's name follows the actor's as a plain
    // string, with no chunk and no argument lists.
    Bytes fields = EBoxObjectEntry::Str(actor);
    Append(fields, EBoxObjectEntry::Str(behaviour));
    return EBoxObjectEntry::Action("EBXBHVACTION", delay, fields);
}

EBoxObjectEntry EBoxKinds::Inventory(const std::string& key, float delay, const std::string& item)
{
    // The caller picks the key, so one layout, a delay and an item name, serves several kinds of
    // action.
    return EBoxObjectEntry::Action(key, delay, EBoxObjectEntry::Str(item));
}

EBoxObjectEntry EBoxKinds::PhysicalRemove(float delay, const std::string& item, const std::string& second)
{
    Bytes fields = EBoxObjectEntry::Str(item);
    Append(fields, EBoxObjectEntry::Str(second));
    return EBoxObjectEntry::Action("EBXPHYSINVREMOVEACTION", delay, fields);
}

EBoxObjectEntry EBoxKinds::Camera(float delay, const std::string& name, float first, float second)
{
    Bytes content = EBoxObjectEntry::Str(name);
    Append(content, EBoxObjectEntry::Real(first));
    Append(content, EBoxObjectEntry::Real(second));
    // The name and both reals lie inside the chunk; the delay stays outside, in front of it.
    return EBoxObjectEntry::Action("SCECAMERAACTION", delay, Chunk(4928, content));
}

EBoxObjectEntry EBoxKinds::Command(float delay, const std::string& line)
{
    // The command line is the whole content of its chunk, ending zero included: a line of 4
    // characters makes a content of 5 bytes.
    return EBoxObjectEntry::Action("SCEEXECHBCMD", delay, Chunk(4930, EBoxObjectEntry::Str(line)));
}

EBoxObjectEntry EBoxKinds::ObjectiveDone(int32_t expected, int32_t index)
{
    return EBoxObjectEntry::Condition("EBXOBJECTIFCOND", expected, EBoxObjectEntry::Int(index));
}

EBoxObjectEntry EBoxKinds::ActorBehaviour(int32_t expected, const std::string& actor, const std::string& behaviour)
{
    // The strings carry no lengths; the zero that ends the first one separates it from the second.
    Bytes fields = EBoxObjectEntry::Str(actor);
    Append(fields, EBoxObjectEntry::Str(behaviour));
    return EBoxObjectEntry::Condition("EBOXACTORBHVCOND", expected, fields);
}

EBoxObjectEntry EBoxKinds::Named(const std::string& key, int32_t expected, const std::string& name)
{
    return EBoxObjectEntry::Condition(key, expected, EBoxObjectEntry::Str(name));
}

EBoxObjectEntry EBoxKinds::Occurrences(const std::string& key, int32_t expected, const std::string& item, int32_t mode,
                                       int32_t count)
{
    // The item's name has no fixed length, so the mode and the count are found only by reading
    // past its ending zero.
    Bytes fields = EBoxObjectEntry::Str(item);
    Append(fields, EBoxObjectEntry::Int(mode));
    Append(fields, EBoxObjectEntry::Int(count));
    return EBoxObjectEntry::Condition(key, expected, fields);
}

EBoxObjectEntry EBoxKinds::LookAt(int32_t expected, int32_t sourceKind, int32_t targetKind, const std::string& source,
                                  const std::string& target, float threshold)
{
    // Both kinds come before both names, and the threshold comes last, after the expected result
    // that Condition puts in front.
    Bytes fields = EBoxObjectEntry::Int(sourceKind);
    Append(fields, EBoxObjectEntry::Int(targetKind));
    Append(fields, EBoxObjectEntry::Str(source));
    Append(fields, EBoxObjectEntry::Str(target));
    Append(fields, EBoxObjectEntry::Real(threshold));
    return EBoxObjectEntry::Condition("EBXLOOKATCOND", expected, fields);
}
