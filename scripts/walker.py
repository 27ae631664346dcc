#!/usr/bin/env python3
"""Runs the end-to-end walker over any number of seeds.

The walker (tests/e2e/walker_test.cpp, its parts in tests/e2e/walker/) plays the game's input over
every level the content tool writes and judges every frame: the first sector and the test sectors,
a level the content tool makes at random from each seed, and the guards' course of each seed (its
patrols held to "a guard gets to his point or his skill says he cannot"); CI plays one seed. This
runs the same tests for the seeds asked, a few seeds per test process (each seed is about eight
games over the first sector and the test sectors, three over its level made at random and two over
its guards' course), and gathers what each found:

    scripts/walker.py                      # seeds 1 to 10
    scripts/walker.py --seeds 11-40        # or "3,7,9"
    scripts/walker.py --build build/release-heap --report walker.txt --keep walker-runs
    scripts/walker.py --seeds 5 --real-step --only sectors   # at 1/60 s a frame, the test sectors' run
    scripts/walker.py --levels random --seeds 2-21 --cases 300 --ladders 0   # made levels only, more of each
    scripts/walker.py --levels deaths --seeds 1-40  # the death course: seed 1 as described, others drawn
    scripts/walker.py --levels guards --seeds 1-40   # the guards' courses only

Each fault is one line: the invariant, the run and case, the frame, what the hero did. Exit status 1
when any seed found a fault or a run failed, 0 otherwise.
"""
import sys

sys.dont_write_bytecode = True
import seedruns  # noqa: E402


def main():
    parser = seedruns.parser(__doc__, 2, ('walker-report.txt', 'where the faults go'), 'drive, script and traces')
    parser.add_argument('--real-step', action='store_true', help='play at the real frame step, 1/60 s (four times the frames)')
    parser.add_argument('--only', default='', help='only the runs whose name holds this ("shut-0", "sectors")')
    parser.add_argument('--levels', default='all', choices=['all', 'first', 'random', 'deaths', 'guards'],
                        help='the first sector and the test sectors, the levels made at random, the death course '
                             '(soldiers killed on slopes, stairs, a bridge and edges), the guards\' courses, or all '
                             '(default)')
    parser.add_argument('--cases', type=int, default=0,
                        help='face and corner cases a level made at random plays (default the test\'s, 120)')
    parser.add_argument('--ladders', type=int, default=-1,
                        help='ladders a level made at random climbs, 0 every one (default the test\'s, 2)')
    args = parser.parse_args()

    env = {}
    if args.real_step:
        env['WALKER_REAL_STEP'] = '1'
    if args.only:
        env['WALKER_ONLY'] = args.only
    if args.cases > 0:
        env['WALKER_CASES'] = str(args.cases)
    if args.ladders >= 0:
        env['WALKER_LADDERS'] = str(args.ladders)
    tests = {'first': ['Walker.EveryLevelWalkedEverywhereKeepsTheHeroWhereAPlayerExpects'],
             'random': ['Walker.LevelsMadeAtRandomWalkedEverywhereKeepTheHeroWhereAPlayerExpects'],
             'deaths': ['Walker.SoldiersKilledOnSlopesStairsBridgesAndEdgesLieOnWhatIsUnderThemAndMoveNoFasterThanARun'],
             'guards': ['Walker.GuardsSentThroughDoorwaysAndPastPillarsGetThereOrTheirSkillSaysTheyCannot']}
    tests['all'] = tests['first'] + tests['random'] + tests['deaths'] + tests['guards']
    # The summary's first line, and each invariant's line of what it judged.
    return seedruns.run(args, 'WALKER', tests[args.levels],
                        lambda line: line.startswith('walker:') or (line.startswith('  ') and 'judged' in line),
                        lambda line: line.startswith('['), 'the faults', env)


if __name__ == '__main__':
    sys.exit(main())
