// The texture fuzzer's mutator: libFuzzer's own mutation, then every PNG chunk's CRC made right
// again, so that libpng, which refuses a chunk whose CRC does not match, passes the mutated
// widths, depths, colour types, palettes and interlacing on to the game's picture reader.
// Only the texture fuzzer links it.
#include <cstddef>
#include <cstdint>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace
{
uint32_t Crc(const uint8_t* data, size_t size)
{
    static uint32_t table[256];
    static bool made = false;
    if (!made)
    {
        for (uint32_t n = 0; n < 256; ++n)
        {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        made = true;
    }
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t Big(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
} // namespace

/// Each chunk after the 8-byte signature (length, type, data, CRC) that the data hold whole gets
/// the CRC of its type and data; the walk stops at the first chunk that runs past the end.
void FuzzPngFixCrcs(uint8_t* data, size_t size)
{
    size_t at = 8;
    while (at + 12 <= size)
    {
        const uint32_t length = Big(data + at);
        if (length > size - at - 12)
            break;
        const uint32_t crc = Crc(data + at + 4, size_t(length) + 4);
        uint8_t* out = data + at + 8 + length;
        out[0] = uint8_t(crc >> 24), out[1] = uint8_t(crc >> 16), out[2] = uint8_t(crc >> 8), out[3] = uint8_t(crc);
        at += size_t(length) + 12;
    }
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int)
{
    size = LLVMFuzzerMutate(data, size, maxSize);
    FuzzPngFixCrcs(data, size);
    return size;
}
