// mkcontent [--test-sectors | --random-level <seed> | --guard-course <seed> | --ladder-course |
//            --posture-course | --headroom-course | --death-course] [folder]:
// writes the front-end content set (default build/content); with --test-sectors, the tests' sectors
// over it (in place of the first sector, the test sector and a plain second sector) to play them by
// hand; with --random-level, the level made at random from the seed in place of the first sector;
// with --ladder-course, the course of ladders of every height and heading there; with
// --posture-course, the crawl space, low window and overhang of room by his head there; with
// --guard-course, the guards' course of the seed there (doorways, crossing patrols, a pillar); with
// --headroom-course, the crawl space, the corridors rising under ceilings, the ladder under an
// awning and the platform lowered on to him there; with
// --death-course, the slopes, open sides, bridge and edges guards are killed on there.
#include "contentset.h"
#include "guardcourse.h"
#include "randomlevel.h"
#include "testsectors.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    int first = 1;
    const bool tests = argc > 1 && std::string(argv[1]) == "--test-sectors";
    const bool random = argc > 1 && std::string(argv[1]) == "--random-level";
    const bool guards = argc > 1 && std::string(argv[1]) == "--guard-course";
    const bool course = argc > 1 && std::string(argv[1]) == "--ladder-course";
    const bool postures = argc > 1 && std::string(argv[1]) == "--posture-course";
    const bool headroom = argc > 1 && std::string(argv[1]) == "--headroom-course";
    const bool deaths = argc > 1 && std::string(argv[1]) == "--death-course";
    uint32_t seed = 0;
    bool usable = true;
    if (tests || course || postures || headroom || deaths)
        ++first;
    else if (random || guards)
    {
        char* end = nullptr;
        const unsigned long value = argc > 2 ? std::strtoul(argv[2], &end, 10) : 0;
        usable = argc > 2 && end && *end == '\0' && argv[2][0] != '-' && value <= 0xFFFFFFFFul;
        seed = uint32_t(value);
        first += 2;
    }
    if (!usable || argc - first > 1 || (argc > first && argv[first][0] == '-'))
    {
        std::fprintf(stderr, "usage: mkcontent [--test-sectors | --random-level <seed> | --guard-course <seed> | "
                             "--ladder-course | --posture-course | --headroom-course | --death-course] [folder]\n");
        return 2;
    }
    const std::string folder = argc > first ? argv[first] : "build/content";
    std::string failed = ContentWrite(folder);
    if (failed.empty() && tests)
        failed = ContentWriteTestSectors(folder);
    if (failed.empty() && random)
        failed = ContentWriteRandomLevel(folder, seed);
    if (failed.empty() && guards)
        failed = ContentWriteGroups(folder, ContentRandomLevelGroups(GuardCourseOf(seed).level));
    if (failed.empty() && course)
        failed = ContentWriteGroups(folder, ContentRandomLevelGroups(LadderCourseLevel()));
    if (failed.empty() && postures)
        failed = ContentWriteGroups(folder, ContentRandomLevelGroups(PostureCourseLevel()));
    if (failed.empty() && headroom)
        failed = ContentWriteGroups(folder, ContentRandomLevelGroups(HeadroomCourseLevel()));
    if (failed.empty() && deaths)
        failed = ContentWriteGroups(folder, ContentRandomLevelGroups(DeathCourseLevel()));
    if (!failed.empty())
    {
        std::fprintf(stderr, "mkcontent: %s\n", failed.c_str());
        return 1;
    }
    return 0;
}
