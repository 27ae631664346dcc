// YoScenaricDataBase: a level's marks and paths by name. The actor layer's database class
// derives from it and reads the level's file.
#pragma once

#include "hbhashmap.h"
#include "hbroot.h"

#include <cstdint>
#include <string>

class HbMChunkStream;
class YoScenaricMark;
class YoScenaricPath;

class YoScenaricDataBase : public HbRoot
{
    HB_DECLARE_CLASS_DESC();

public:
    YoScenaricDataBase() = default;
    /// Releases every mark and path.
    ~YoScenaricDataBase() override;

    static constexpr uint32_t kChunkId = 4160;
    static constexpr uint32_t kMarkSection = 1;
    static constexpr uint32_t kPathSection = 2;

    /// The "YDB" layout: the outer chunk (4160, 0, 0), then the marks section (4160, 1, 0) and
    /// the paths section (4160, 2, 0), each counting its entries in its value word; an entry
    /// is a factory identifier ("_" + type key), then the object's data; the first entry that
    /// names anything else (no "_", another class) ends its section. A later mark or path of
    /// a name replaces the earlier one. 1, or 0 when the outer chunk is missing, a count passes what
    /// its section holds, or an entry's data is cut short.
    int Load(HbStream* stream, const char* name) override;
    std::string GetTypeKey() const override { return "YDB"; }
    int IsShared() const override { return 0; }
    int32_t Read(HbMChunkStream* stream);
    /// A dump of the objects in memory, not the layout Read takes: the outer chunk and the two
    /// sections with the value 1, every mark as "_TSMARK" then its Write, every path as
    /// "_TSPATH" then its Write (its bound marks, no names). 1, or 0 when a write failed.
    int WriteChunks(HbMChunkStream* stream) override;

    /// Stores the mark under its name with one reference. 0 when the name is taken (the map
    /// keeps the first; the caller still owns the mark).
    int32_t AddMark(YoScenaricMark* mark);
    /// The same for a path.
    int32_t AddPath(YoScenaricPath* path);
    /// The mark of that name or null; the last successful name is cached.
    YoScenaricMark* FindMark(const char* name);
    YoScenaricPath* FindPath(const char* name) const;
    /// Look-ups FindMark made in the map (the cache spares them).
    int32_t GetMarkLookupCount() const { return mMarkLookups; }

    const StringHashMap& GetMarkMap() const { return mMarks; }
    const StringHashMap& GetPathMap() const { return mPaths; }

    /// The level's group holds the database over every entry into its sectors (a retry, a
    /// Continue, the next sector, a return): each entry starts from the file again, once.
    /// Every mark's play state goes back to what was read (locks, holds, a respawn mark's
    /// spent uses); the difficulty may fit them and a sector's record give them back again. The
    /// entry's number is the script world's: a mark system made again inside the same entry (the
    /// level script loading the data again) finds the marks as play left them.
    void StartEntry(uint64_t entry);
    /// Every path lets go of its bound marks and empties its lists: each new mark system binds
    /// them once.
    void UnbindPaths();
    /// Raised once the marks were fitted to the difficulty in this entry, so that the stage's
    /// entry does not fit them twice.
    int32_t IsDifficultyApplied() const { return mDifficultyApplied; }
    void SetDifficultyApplied() { mDifficultyApplied = 1; }
    /// The script world's entry in which a sector's record last gave the marks back (0: none):
    /// the data loaded again inside that entry keeps what play did to them since.
    uint64_t GetRecordEntry() const { return mRecordEntry; }
    void SetRecordEntry(uint64_t entry) { mRecordEntry = entry; }

private:
    int32_t ReadSection(HbMChunkStream* stream, uint32_t section, uint32_t count);
    /// Stores under the name with one reference, releasing an object stored there before.
    int32_t Replace(StringHashMap& map, const std::string& name, HbRoot* object);

    StringHashMap mMarks{17, 10};
    StringHashMap mPaths{17, 10};
    YoScenaricMark* mLastMark = nullptr;
    std::string mLastName;
    int32_t mMarkLookups = 0;
    int32_t mDifficultyApplied = 0;
    uint64_t mRecordEntry = 0;
    /// The entry the database last started for; none yet.
    uint64_t mEntry = 0;
    bool mStarted = false;
};
