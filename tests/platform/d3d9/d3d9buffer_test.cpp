// Tests of vertex and index buffers: bounded locks, DISCARD, NOOVERWRITE, READONLY, nesting and pools.
#include "d3d9test_support.h"

#include <gtest/gtest.h>

#include "newcount.h"

#include <algorithm>

namespace d3d9support
{
namespace d3d9buffer_test
{
namespace
{

namespace
{


// Checks the rules of buffer locks from both ends: tests write through Lock and Unlock as a
// program would, then look at what reached the OpenGL buffer behind the object. Buffer creates a
// vertex buffer that the caller must release, Write does one complete lock, fill and unlock, and
// Gl reads the stored bytes back without a Direct3D lock. Tests call OpenDevice first, since the
// helpers go through mDevice.
class BufferTest : public D3D9Test
{
protected:
    IDirect3DVertexBuffer9* Buffer(UINT length, DWORD usage, D3DPOOL pool)
    {
        // The null start value is what the caller gets if creation fails. EXPECT is used because
        // the ASSERT macros of GoogleTest only compile in functions returning void.
        IDirect3DVertexBuffer9* buffer = nullptr;
        EXPECT_EQ(mDevice->CreateVertexBuffer(length, usage, 0, pool, &buffer, nullptr), D3D_OK);
        return buffer;
    }

    void Write(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size, BYTE value, DWORD flags)
    {
        void* data = nullptr;
        // A failed ASSERT leaves only this helper, so the fill never runs on a null pointer, but
        // the calling test carries on. Pass a real size: 0 would lock to the end and fill nothing.
        ASSERT_EQ(buffer->Lock(offset, size, &data, flags), D3D_OK);
        std::fill_n(static_cast<BYTE*>(data), size, value);
        ASSERT_EQ(buffer->Unlock(), D3D_OK);
    }

    std::vector<BYTE> Gl(IDirect3DResource9* buffer)
    {
        std::vector<BYTE> bytes;
        // Takes the base resource interface so that vertex and index buffers share it. A failed
        // read is reported here and the vector is returned as it stands, so indexing it afterwards
        // relies on the read having worked.
        EXPECT_TRUE(d3d9test::ReadBuffer(buffer, bytes));
        return bytes;
    }
};

TEST_F(BufferTest, LocksAreBoundedByTheBuffer)
{
    OpenDevice();
    IDirect3DVertexBuffer9* buffer = Buffer(64, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED);
    void* data = nullptr;
    // Bytes 60 to 67 would pass the end at 64. The next lock starts at 65, already outside, so its
    // size of 0 cannot rescue it.
    EXPECT_EQ(buffer->Lock(60, 8, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(buffer->Lock(65, 0, &data, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(buffer->Lock(16, 0, &data, 0), D3D_OK) << "size 0 runs to the end";
    // From offset 16 to the end of a 64-byte buffer is 48 bytes, and the returned pointer already
    // includes the offset.
    std::fill_n(static_cast<BYTE*>(data), 48, BYTE(7));
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    // The single lock was closed on the line before, so there is nothing left to unlock.
    EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);
    std::vector<BYTE> bytes = Gl(buffer);
    // Byte 15 lies just before the locked range and was never written, so it also shows that a new
    // managed buffer starts at zero.
    EXPECT_EQ(bytes[15], 0);
    EXPECT_EQ(bytes[16], 7);
    EXPECT_EQ(bytes[63], 7);
    buffer->Release();
}

TEST_F(BufferTest, DiscardHandsOutFreshStorage)
{
    OpenDevice();
    IDirect3DVertexBuffer9* buffer = Buffer(64, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
    // Fills the whole buffer with a value that the later check can recognise as old contents.
    Write(buffer, 0, 64, 0xAA, D3DLOCK_DISCARD);
    void* before = nullptr;
    // This lock only learns the address of the current storage. READONLY keeps it from changing
    // anything, and it is closed before the discard so the two do not nest.
    ASSERT_EQ(buffer->Lock(0, 0, &before, D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK), D3D_OK);
    buffer->Unlock();

    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 16, &data, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK), D3D_OK);
    // Both signs of a real discard are checked: the address has moved, and the old 0xAA does not
    // show through at the new one.
    EXPECT_NE(data, before);
    EXPECT_NE(static_cast<BYTE*>(data)[0], 0xAA) << "old contents are gone";
    std::fill_n(static_cast<BYTE*>(data), 16, BYTE(0x55));
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    std::vector<BYTE> bytes = Gl(buffer);
    // Only the 16 bytes rewritten after the discard are compared, because a discard gives no
    // promise about the other 48.
    EXPECT_EQ(bytes[0], 0x55);
    EXPECT_EQ(bytes[15], 0x55);
    buffer->Release();
}

TEST_F(BufferTest, DiscardsFrameAfterFrameTakeNoMemory)
{
    // The 2D layer discards its dynamic buffers every frame from the first it draws on.
    OpenDevice();
    // Both buffers are created before counting starts, so allocations made by creation stay out of
    // the total.
    IDirect3DVertexBuffer9* vertices = Buffer(256, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(mDevice->CreateIndexBuffer(128, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                         &indices, nullptr),
              D3D_OK);
    // The counter is cleared before it is switched on, so it holds only what the loop allocates.
    // The loop must stay free of containers and strings of its own, or they would be counted too.
    newcount::gNews = 0;
    newcount::gCounting = true;
    for (int frame = 0; frame < 4; ++frame)
    {
        void* data = nullptr;
        ASSERT_EQ(vertices->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
        // Each frame writes its own value, so the read-back shows which frame was kept: the last,
        // frame 3, leaves 3 + 1 = 4 in the vertices and 0x10 + 3 = 0x13 in the indices.
        std::fill_n(static_cast<BYTE*>(data), 256, BYTE(frame + 1));
        ASSERT_EQ(vertices->Unlock(), D3D_OK);
        ASSERT_EQ(indices->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
        std::fill_n(static_cast<BYTE*>(data), 128, BYTE(frame + 0x10));
        ASSERT_EQ(indices->Unlock(), D3D_OK);
    }
    // Counting stops before the read-back, whose vectors allocate.
    newcount::gCounting = false;
    EXPECT_EQ(newcount::gNews.load(), 0) << "operator new in four frames of discards";
    std::vector<BYTE> bytes = Gl(vertices);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes[255], 4);
    bytes = Gl(indices);
    EXPECT_EQ(bytes[0], 0x13);
    EXPECT_EQ(bytes[127], 0x13);
    vertices->Release();
    indices->Release();
}

TEST_F(BufferTest, NoOverwriteKeepsTheRest)
{
    OpenDevice();
    IDirect3DVertexBuffer9* buffer = Buffer(64, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
    Write(buffer, 0, 32, 0x11, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
    // Appends behind the first write, bytes 32 to 63 after 0 to 31. If NOOVERWRITE handed out
    // fresh storage as DISCARD does, the 0x11 half would be lost.
    Write(buffer, 32, 32, 0x22, D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK);
    std::vector<BYTE> bytes = Gl(buffer);
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[31], 0x11);
    EXPECT_EQ(bytes[32], 0x22);
    EXPECT_EQ(bytes[63], 0x22);
    buffer->Release();
}

TEST_F(BufferTest, DiscardAndNoOverwriteNeedADynamicBuffer)
{
    OpenDevice();
    IDirect3DVertexBuffer9* buffer = Buffer(64, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED);
    void* data = nullptr;
    EXPECT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD), D3DERR_INVALIDCALL);
    EXPECT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_NOOVERWRITE), D3DERR_INVALIDCALL);
    IDirect3DVertexBuffer9* managedDynamic = nullptr;
    // The same rule seen from creation: a managed buffer cannot be made dynamic, so these two
    // flags can never become valid for that pool.
    EXPECT_EQ(mDevice->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_MANAGED, &managedDynamic, nullptr),
              D3DERR_INVALIDCALL);
    buffer->Release();
}

TEST_F(BufferTest, ReadOnlyLocksSendNothingAndLocksNest)
{
    OpenDevice();
    // Usage 0 leaves out WRITEONLY, because this buffer is also locked for reading.
    IDirect3DVertexBuffer9* buffer = Buffer(16, 0, D3DPOOL_MANAGED);
    Write(buffer, 0, 16, 1, 0);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    static_cast<BYTE*>(data)[0] = 9; // a caller breaking its promise is not uploaded
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    EXPECT_EQ(Gl(buffer)[0], 1);

    void *first = nullptr, *second = nullptr;
    ASSERT_EQ(buffer->Lock(0, 4, &first, 0), D3D_OK);
    // The second lock is taken while the first is open, so two unlocks are needed. The write of 5
    // goes through the second pointer, yet the first unlock must not send it.
    ASSERT_EQ(buffer->Lock(8, 4, &second, 0), D3D_OK);
    static_cast<BYTE*>(second)[0] = 5;
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    EXPECT_EQ(Gl(buffer)[8], 1) << "sent at the last unlock";
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    EXPECT_EQ(Gl(buffer)[8], 5);
    buffer->Release();
}

TEST_F(BufferTest, IndexBuffersAndPools)
{
    d3d9test::AdapterConfig adapter = TestAdapter();
    // The cap is lowered before the device opens, and 0xFFFF is the highest value that still rules
    // out 32-bit indices.
    adapter.caps.MaxVertexIndex = 0xFFFF;
    OpenDevice(Windowed(), {adapter});
    IDirect3DIndexBuffer9 *indices = nullptr, *wide = nullptr, *dynamic = nullptr;
    ASSERT_EQ(mDevice->CreateIndexBuffer(20000, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr),
              D3D_OK);
    EXPECT_EQ(mDevice->CreateIndexBuffer(16, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &wide, nullptr), D3DERR_INVALIDCALL)
        << "32-bit indices need MaxVertexIndex above 0xFFFF";
    D3DINDEXBUFFER_DESC desc;
    ASSERT_EQ(indices->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_INDEX16);
    EXPECT_EQ(desc.Size, 20000u);
    void* data = nullptr;
    ASSERT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
    // 20000 bytes hold 10000 two-byte indices, so 9999 is the last one and ends exactly at the
    // buffer's end.
    static_cast<WORD*>(data)[9999] = 0xBEEF;
    ASSERT_EQ(indices->Unlock(), D3D_OK);
    std::vector<BYTE> bytes = Gl(indices);
    // Index 9999 starts at byte 2 * 9999 = 19998, low byte first.
    EXPECT_EQ(bytes[19998] | (bytes[19999] << 8), 0xBEEF);

    IDirect3DVertexBuffer9* system = Buffer(32, D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM);
    std::vector<BYTE> none;
    EXPECT_FALSE(d3d9test::ReadBuffer(system, none)) << "system memory has no OpenGL buffer";
    // A managed index buffer and a system memory vertex buffer are alive here, and neither counts
    // as a default-pool resource. The dynamic buffer below is the first that does.
    EXPECT_EQ(d3d9test::DefaultPoolResources(mDevice), 0u);
    ASSERT_EQ(mDevice->CreateIndexBuffer(131070, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                         &dynamic, nullptr),
              D3D_OK);
    EXPECT_EQ(d3d9test::DefaultPoolResources(mDevice), 1u);
    dynamic->Release();
    system->Release();
    indices->Release();
}

} // namespace

} // namespace
} // namespace d3d9buffer_test
} // namespace d3d9support
