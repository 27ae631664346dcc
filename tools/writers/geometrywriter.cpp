// Geometry chunk writer: the byte layout the engine's geometry reader takes, written field
// by field in little-endian order.
#include "geometrywriter.h"

#include "chunk.h"
#include "writerbytes_local.h"

#include <cstring>

namespace
{

using Bytes = WriterBytes;

// Builds geometry chunks from the inside out: each body is gathered in a byte buffer first,
// because its header needs the finished size. Write lays down the head, the arrays and the morph
// targets, then appends the material list, which nests material and texture chunks in turn. The
// mesh and MatFx functions return complete sub-chunks that a caller puts into an extension vector,
// whose bytes are copied as they are. The calls share no state, and the description's counts,
// flags and indices have to agree beforehand.
constexpr uint32_t kMatFxPluginId = 288;

// A string chunk: the characters, a terminator and zeros up to a multiple of 4.
void StringChunk(Bytes& out, const std::string& text, uint32_t version)
{
    // Adding 4 before rounding down leaves room for at least one terminator: 3 characters take 4
    // bytes, 4 take 8 and an empty string takes 4.
    const size_t size = (text.size() + 4) & ~size_t(3);
    out.Header(kChunkString, size, version);
    out.out.insert(out.out.end(), text.begin(), text.end());
    out.out.insert(out.out.end(), size - text.size(), 0);
}

std::vector<uint8_t> TextureChunk(const GeometryDescription::Material& material, uint32_t version)
{
    Bytes body;
    body.Header(kChunkStruct, 4, version);
    body.U32(material.textureFilterAddressing);
    StringChunk(body, material.texture, version);
    // An empty mask still gets its string chunk, so the order of name, mask and extension stays
    // fixed.
    StringChunk(body, material.mask, version);
    body.Header(kChunkExtension, 0, version);
    Bytes chunk;
    chunk.Header(kChunkTexture, body.out.size(), version);
    chunk.Append(body.out);
    return chunk.out;
}

std::vector<uint8_t> MaterialChunk(const GeometryDescription::Material& material, uint32_t version)
{
    Bytes body;
    // The 28 bytes are the seven 4-byte fields up to the diffuse real; a field added there must
    // change this number too.
    body.Header(kChunkStruct, 28, version);
    body.U32(0);
    body.out.insert(body.out.end(), material.colour.begin(), material.colour.end());
    body.U32(0);
    // This word and the test further down must agree, as it announces the texture chunk between
    // the struct and the extension.
    body.U32(material.texture.empty() ? 0 : 1);
    body.Real(material.ambient);
    body.Real(material.specular);
    body.Real(material.diffuse);
    if (!material.texture.empty())
        body.Append(TextureChunk(material, version));
    body.Header(kChunkExtension, material.extension.size(), version);
    body.Append(material.extension);
    Bytes chunk;
    chunk.Header(7, body.out.size(), version);
    chunk.Append(body.out);
    return chunk.out;
}

} // namespace

std::vector<uint8_t> GeometryWriter::WriteMaterialList(const std::vector<GeometryDescription::Material>& materials,
                                                       const std::vector<int32_t>& entries, uint32_t version)
{
    Bytes body;
    body.Header(kChunkStruct, 4 + 4 * entries.size(), version);
    body.U32(uint32_t(entries.size()));
    // The material chunks wait in their own buffer because the words of all entries come first,
    // inside the struct.
    std::vector<uint8_t> chunks;
    for (size_t k = 0; k < entries.size(); ++k)
    {
        int32_t word = -1;
        // Finds the nearest earlier entry with the same material; the word is a position in the
        // list, not an index into materials. Entries {0, 1, 0, 0} give -1, -1, 0, 2, and only the
        // first two get a chunk.
        for (size_t j = k; j-- > 0;)
            if (entries[j] == entries[k])
            {
                word = int32_t(j);
                break;
            }
        body.U32(uint32_t(word));
        if (word < 0)
        {
            // Each entry must be a valid index into materials, since it is used here directly.
            std::vector<uint8_t> chunk = MaterialChunk(materials[size_t(entries[k])], version);
            chunks.insert(chunks.end(), chunk.begin(), chunk.end());
        }
    }
    body.Append(chunks);
    Bytes list;
    list.Header(8, body.out.size(), version);
    list.Append(body.out);
    return list.out;
}

std::vector<uint8_t>
GeometryWriter::WriteMeshExtension(uint32_t flags, const std::vector<std::pair<int32_t, std::vector<uint32_t>>>& meshes)
{
    Bytes body;
    uint32_t total = 0;
    // The total stands ahead of the meshes in the body, so it takes a pass of its own.
    for (const auto& mesh : meshes)
        total += uint32_t(mesh.second.size());
    body.U32(flags);
    body.U32(uint32_t(meshes.size()));
    body.U32(total);
    for (const auto& mesh : meshes)
    {
        body.U32(uint32_t(mesh.second.size()));
        body.U32(uint32_t(mesh.first));
        for (uint32_t index : mesh.second)
            body.U32(index);
    }
    Bytes chunk;
    chunk.Header(1294, body.out.size(), kLibraryVersion);
    chunk.Append(body.out);
    return chunk.out;
}

std::vector<uint8_t> GeometryWriter::WriteMatFxBump(float bumpiness, const std::string& bumpMap,
                                                    uint32_t filterAddressing)
{
    // A temporary material lets TextureChunk be reused; its mask stays empty.
    GeometryDescription::Material map;
    map.texture = bumpMap;
    map.textureFilterAddressing = filterAddressing;
    Bytes body;
    body.U32(1); // the bump-map kind
    body.U32(1); // first slot: bump
    body.Real(-bumpiness);
    body.U32(0); // no drawn texture
    body.U32(1);
    body.Append(TextureChunk(map, kLibraryVersion));
    body.U32(0); // second slot: none
    Bytes chunk;
    chunk.Header(kMatFxPluginId, body.out.size(), kLibraryVersion);
    chunk.Append(body.out);
    return chunk.out;
}

std::vector<uint8_t> GeometryWriter::WriteMatFxUVTransform()
{
    Bytes chunk;
    // The size is given by hand and must match the three words below.
    chunk.Header(kMatFxPluginId, 12, kLibraryVersion);
    chunk.U32(5); // the UV-transform kind
    chunk.U32(5); // first slot: UV transform
    chunk.U32(0); // second slot: none
    return chunk.out;
}

std::vector<uint8_t> GeometryWriter::WriteMatFxFlag()
{
    Bytes chunk;
    chunk.Header(kMatFxPluginId, 4, kLibraryVersion);
    chunk.U32(1);
    return chunk.out;
}

std::vector<uint8_t> GeometryWriter::Write(const GeometryDescription& g)
{
    Bytes s;
    bool old = g.version == 0x34000;
    s.U32(g.format);
    s.U32(uint32_t(g.triangles.size()));
    s.U32(uint32_t(g.numVertices));
    s.U32(uint32_t(g.targets.size()));
    if (old)
    {
        s.Real(1.0f);
        s.Real(1.0f);
        s.Real(1.0f);
    }
    // The arrays go inside the struct chunk, as a world's leaves keep theirs; the older
    // layout puts them after a struct that holds the head alone.
    if (!(g.format & 0x1000000) && g.numVertices > 0)
    {
        // The loops run over the vectors' own lengths, so those must fit the head: 10 vertices
        // need 10 colours and 20 reals per set.
        for (const auto& colour : g.prelit)
            s.out.insert(s.out.end(), colour.begin(), colour.end());
        for (const auto& set : g.texCoords)
            for (float f : set)
                s.Real(f);
        for (const auto& t : g.triangles)
        {
            // The stored order is v1, v0, material, v2: triangle (0, 1, 2) with material 3 becomes
            // 1, 0, 3, 2, and material -1 becomes 0xFFFF.
            s.U16(t.v1);
            s.U16(t.v0);
            s.U16(uint16_t(t.material));
            s.U16(t.v2);
        }
    }
    for (const auto& target : g.targets)
    {
        for (float f : target.sphere)
            s.Real(f);
        s.U32(target.positions.empty() ? 0 : 1);
        s.U32(target.normals.empty() ? 0 : 1);
        for (float f : target.positions)
            s.Real(f);
        for (float f : target.normals)
            s.Real(f);
    }
    Bytes body;
    // Four words make a 16-byte head, and the three reals of version 0x34000 make it 28. With
    // arraysAfterStruct the header counts the head alone while all of s is still appended, which
    // leaves the arrays behind the struct chunk.
    body.Header(kChunkStruct, g.arraysAfterStruct ? (old ? 28 : 16) : s.out.size(), g.version);
    body.Append(s.out);
    body.Append(WriteMaterialList(g.materials, g.listEntries, g.version));
    body.Header(kChunkExtension, g.extension.size(), g.version);
    body.Append(g.extension);
    Bytes chunk;
    chunk.Header(15, body.out.size(), g.version);
    chunk.Append(body.out);
    return chunk.out;
}
