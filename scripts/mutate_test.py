#!/usr/bin/python3
"""The mutation script's choice of the tests a mutant runs and its verdicts, on a made-up build."""

import argparse
import os
import sys
import unittest
import unittest.mock
from collections import defaultdict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mutate  # noqa: E402

# script is linked by actors and app; ui only through actors, and its tests through a test-support
# library that names script (no user: the tests' own code).
CMAKE = {
    "src/script": "add_library(script STATIC a.cpp)\ntarget_link_libraries(script PUBLIC framework Python3::Python)\n",
    "src/actors": "add_library(actors STATIC b.cpp)\n"
                  "# target_link_libraries(actors PUBLIC gameplay)\n"
                  "target_link_libraries(actors PUBLIC actors_contract script\n    renderer ${CMAKE_DL_LIBS})\n",
    "src/app": "add_library(app STATIC c.cpp)\ntarget_link_libraries(app PUBLIC actors PRIVATE script)\n",
    "src/ui": "add_library(ui STATIC d.cpp)\ntarget_link_libraries(ui PUBLIC actors)\n",
    "tests/support": "add_library(ui_test_support STATIC s.cpp)\ntarget_link_libraries(ui_test_support PUBLIC script)\n",
    "tests/script": "hb_add_test_executable(script_tests script\n    a_test.cpp)\n"
                    "target_link_libraries(script_tests PRIVATE script)\n",
    "tests/actors": "hb_add_test_executable(actors_tests actors a_test.cpp)\n"
                    "target_link_libraries(actors_tests PRIVATE actors script)\n",
    "tests/app": "hb_add_test_executable(app_tests app a_test.cpp)\ntarget_link_libraries(app_tests PRIVATE app)\n",
    "tests/ui": "hb_add_test_executable(ui_tests ui a_test.cpp)\n"
                "target_link_libraries(ui_tests PRIVATE ui ui_test_support)\n",
    "tests/e2e": "hb_add_test_executable(e2e_tests e2e EACH a_test.cpp)\n"
                 "target_link_libraries(e2e_tests PRIVATE app_contract ui_test_support)\n",
}
SCRIPT_OBJECT = "src/script/CMakeFiles/script.dir/a.cpp.o"
ACTORS_OBJECT = "src/actors/CMakeFiles/actors.dir/b.cpp.o"
UNIT = ("script", "actors", "app", "ui")


def made_up_graph():
    folders, links = {}, defaultdict(set)
    for folder, text in CMAKE.items():
        mutate.read_cmake(text, folder, folders, links)
    tests = {f"{name}_tests.shard{k}": (f"tests/{name}/{name}_tests", [name]) for name in UNIT for k in range(2)}
    tests.update({f"GameRun.Case{k}": ("tests/e2e/e2e_tests", ["e2e"]) for k in range(2)})
    tests["fuzz_replay.stage"] = ("tests/fuzz/fuzz_replay", ["fuzz"])
    # Every executable links both objects (a static library's objects all count as its inputs).
    inputs = {exe: {SCRIPT_OBJECT, ACTORS_OBJECT} for exe, _ in tests.values()}
    objects_of = {
        "src/script/a.cpp": {SCRIPT_OBJECT},
        # A header is compiled into its users' objects too.
        "src/script/a.h": {SCRIPT_OBJECT, ACTORS_OBJECT},
        "src/actors/b.cpp": {ACTORS_OBJECT},
    }
    return mutate.Graph(tests, inputs, objects_of, folders, links)


def shards(name):
    return [f"{name}_tests.shard0", f"{name}_tests.shard1"]


class ChoosingTests(unittest.TestCase):
    def test_the_link_lines_are_read_as_written(self):
        graph = made_up_graph()
        self.assertEqual(graph.links["actors"], {"actors_contract", "script", "renderer"})
        self.assertEqual(graph.links["app"], {"actors", "script"})
        self.assertEqual(graph.folders["script_tests"], "tests/script")
        self.assertEqual(graph.folders["ui_test_support"], "tests/support")

    def test_each_run_takes_the_executables_of_its_reach_nearest_first(self):
        graph = made_up_graph()
        e2e = (mutate.WHOLE_GAME_WORDS, ["GameRun.Case0", "GameRun.Case1", "fuzz_replay.stage"])
        own, links, user, further = mutate.RANK_WORDS
        cases = [
            # path, near, e2e too: the runs in order, what is left out
            ("src/script/a.cpp", True, True,
             [(own, shards("script")), (links, shards("actors")), (user, shards("app")), e2e], ["ui_tests"]),
            ("src/script/a.cpp", True, False,
             [(own, shards("script")), (links, shards("actors")), (user, shards("app"))],
             ["ui_tests", "the 3 whole-game tests"]),
            ("src/script/a.cpp", False, True,
             [(own, shards("script")), (links, shards("actors")), (user, shards("app")),
              (further, shards("ui")), e2e], []),
            # The header belongs to its own folder's library, not to the users that compile it.
            ("src/script/a.h", True, True,
             [(own, shards("script")), (links, shards("actors")), (user, shards("app")), e2e], ["ui_tests"]),
            # app and ui name actors: their tests are its users'; script_tests names no user of actors.
            ("src/actors/b.cpp", True, False,
             [(own, shards("actors")), (user, shards("app")), (user, shards("ui"))],
             ["script_tests", "the 3 whole-game tests"]),
        ]
        for path, near, e2e_too, groups, left_out in cases:
            with self.subTest(path=path, near=near, e2e=e2e_too):
                built, got_groups, got_left_out = graph.plan(path, near, e2e_too)
                self.assertEqual(got_groups, groups)
                self.assertEqual(got_left_out, left_out)
                self.assertEqual(("tests/e2e/e2e_tests" in built), e2e_too)
                self.assertEqual(("tests/fuzz/fuzz_replay" in built), e2e_too)

    def test_a_file_no_executable_links_runs_nothing(self):
        self.assertEqual(made_up_graph().plan("src/ui/d.cpp", True, True), ([], [], []))


class LinesTests(unittest.TestCase):
    def test_a_file_given_with_lines_takes_those_lines_only(self):
        here = os.path.relpath(os.path.abspath(__file__), mutate.ROOT).replace("_test.py", ".py")
        cases = [([f"{here}:3"], {3}), ([f"{here}:3-5", f"{here}:9"], {3, 4, 5, 9})]
        for paths, lines in cases:
            with self.subTest(paths=paths):
                args = argparse.Namespace(paths=[os.path.join(mutate.ROOT, p) for p in paths], range=None)
                # The script is no source file: the choice is looked at before the suffixes filter it.
                with unittest.mock.patch.object(mutate, "SOURCE_SUFFIXES", (".py",)):
                    self.assertEqual(mutate.choose_lines(args), {here: lines})


class JudgingTests(unittest.TestCase):
    GROUPS = [("its folder's", ["a"]), ("links its library", ["b"]), ("links a user of its library", ["c"])]

    def judge(self, failing, left_out, timed_out=(), broken=()):
        ran = []

        def run_tests(names):
            ran.extend(names)
            failures = [(name, "Failed") for name in names if name in failing]
            failures += [(name, "Not Run") for name in names if name in broken]
            timed = bool(set(names) & set(timed_out))
            # A run in broken with no named test stands for ctest failing without running one.
            return not failures and not timed and "" not in broken, timed, failures

        return mutate.judge(self.GROUPS, left_out, run_tests), ran

    def test_the_verdicts(self):
        cases = [
            # failing, timed out, left out: outcome, detail, the tests that ran
            (["c"], [], ["ui_tests"], "caught", "c: Failed (links a user of its library)", ["a", "b", "c"]),
            (["a", "c"], [], [], "caught", "a: Failed (its folder's)", ["a"]),
            ([], ["b"], [], "caught", "time limit of the mutant's tests (links its library)", ["a", "b"]),
            ([], [], [], "survived", "", ["a", "b", "c"]),
            ([], [], ["ui_tests", "the 3 whole-game tests"], "not run",
             "passed 3 runs; not run: ui_tests, the 3 whole-game tests", ["a", "b", "c"]),
        ]
        for failing, timed_out, left_out, outcome, detail, ran in cases:
            with self.subTest(failing=failing, timed_out=timed_out, left_out=left_out):
                self.assertEqual(self.judge(failing, left_out, timed_out), ((outcome, detail), ran))

    def test_a_ctest_run_that_runs_no_test_catches_nothing(self):
        cases = [
            # broken (a test ctest could not run; "" for a run that failed with none): outcome, detail
            ([""], "not run", "ctest ran no test of its folder's"),
            (["b"], "not run", "ctest ran no test of links its library (b: Not Run)"),
        ]
        for broken, outcome, detail in cases:
            with self.subTest(broken=broken):
                self.assertEqual(self.judge([], [], broken=broken)[0], (outcome, detail))
        # A failing test beside one that could not run is still a catch.
        self.assertEqual(self.judge(["b"], [], broken=["b"])[0], ("caught", "b: Failed (links its library)"))


if __name__ == "__main__":
    unittest.main()
