// The test executables' main. A run that selected no test fails: a shard past its executable's
// tests, or a filter that matches nothing, must not pass as if its tests had.
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    if (status == 0 && !GTEST_FLAG_GET(list_tests) && testing::UnitTest::GetInstance()->test_to_run_count() == 0)
    {
        std::fprintf(stderr, "No test was selected to run (filter \"%s\"): an empty run fails.\n",
                     GTEST_FLAG_GET(filter).c_str());
        return 1;
    }
    return status;
}
