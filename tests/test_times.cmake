# Time limits, in seconds, of one shard (or, for the end-to-end tests, one test) of the test
# executables that run longer than HB_TEST_TIMEOUT allows: a few times their usual time on a
# 2-core machine running the suite two processes at a time, so that a slow machine passes and a
# hang fails within minutes. The longest single tests have theirs in test_costs.cmake.
set(HB_TIMEOUT_actors_tests 900)
set(HB_TIMEOUT_script_tests 600)
set(HB_TIMEOUT_e2e_tests 600)
