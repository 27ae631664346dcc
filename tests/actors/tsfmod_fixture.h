// Shared fixture of the sound tests: the script world's fixture with the sound layer started
// on our FMOD 3 layer (null output, 0.1 s of sound per update), tone files written into the
// test's directory and declared as sound resources, descriptions in "SOUNDS", and a real
// clock the test moves by hand.
#pragma once

#include "scriptworld_fixture.h"
#include "vector.h"

#include <string>
#include <utility>
#include <vector>

class W3dCamera;

namespace soundtest
{

/// Resources every test has: SD_HIT_S2DSB (0.3 s, no loop), SD_LOOP_S2DSB (0.3 s, looping),
/// SD_HUM_S3DSB (1 s, looping, distances 100 to 100000), Z_MUSIC_STDSB (0.5 s, stereo).
class SoundTest : public scriptworldtest::ScriptWorldTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// The real clock moved on by the seconds, then one TsFModUpdate.
    void Tick(double seconds);
    /// A file of the test's directory declared for the identifier.
    void Declare(const char* identifier, const char* file);
    /// A pack entry's name declared for the identifier.
    void DeclareEntry(const char* identifier, const char* entry);
    /// The child of "SOUNDS" with those entries (replacing one of that name).
    void Describe(const char* name, std::vector<std::pair<const char*, float>> reals,
                  std::vector<std::pair<const char*, int>> integers,
                  std::vector<std::pair<const char*, const char*>> strings);
    /// Mounts the archives in order, with the disk as fallback.
    void MountPacks(const std::vector<std::string>& names);

    /// What a player hears: the sound layer started again rendering into memory, and the
    /// renderer's camera (the one the listener follows) made.
    void Listen();
    /// The renderer's camera turned by the heading (degrees about y) and placed so that the point
    /// stands the distance ahead of it and a share of that distance across the screen (negative
    /// to the screen's left, positive to its right).
    void View(const Vector& point, float heading, float across, float distance = 1000.0f);
    /// The root mean square of each side (left, right) the next update renders.
    std::pair<double, double> HearOneUpdate();
    /// Empty when one side is half as loud again as the other, and the louder the one asked
    /// (-1 the screen's left, 1 its right); else what was heard.
    static std::string HeardOn(const std::pair<double, double>& heard, float side);

private:
    std::vector<std::string> mDeclared;
    W3dCamera* mCamera = nullptr;
};

} // namespace soundtest
