// mkcontent [--test-sectors] [folder]: writes the front-end content set (default build/content);
// with --test-sectors, the tests' sectors over it (in place of the first sector, the test sector
// and a plain second sector) to play them by hand.
#include "contentset.h"
#include "testsectors.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    int first = 1;
    const bool tests = argc > 1 && std::string(argv[1]) == "--test-sectors";
    if (tests)
        ++first;
    if (argc - first > 1 || (argc > first && argv[first][0] == '-'))
    {
        std::fprintf(stderr, "usage: mkcontent [--test-sectors] [folder]\n");
        return 2;
    }
    const std::string folder = argc > first ? argv[first] : "build/content";
    std::string failed = ContentWrite(folder);
    if (failed.empty() && tests)
        failed = ContentWriteTestSectors(folder);
    if (!failed.empty())
    {
        std::fprintf(stderr, "mkcontent: %s\n", failed.c_str());
        return 1;
    }
    return 0;
}
