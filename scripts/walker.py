#!/usr/bin/env python3
"""Runs the end-to-end walker over any number of seeds.

The walker (tests/e2e/walker.h) plays the game's input over every level the content tool writes and
judges every frame: the first sector and the test sectors, and a level the content tool makes at
random from each seed; CI plays one seed. This runs the same tests for the seeds asked, a few seeds
per test process (each seed is about eight games over the first sector and the test sectors, and
three over its level made at random), and gathers what each found:

    scripts/walker.py                      # seeds 1 to 10
    scripts/walker.py --seeds 11-40        # or "3,7,9"
    scripts/walker.py --build build/release-heap --report walker.txt --keep walker-runs
    scripts/walker.py --seeds 5 --real-step --only sectors   # at 1/60 s a frame, the test sectors' run
    scripts/walker.py --levels random --seeds 2-21 --cases 300 --ladders 0   # made levels only, more of each

Each fault is one line: the invariant, the run and case, the frame, what the hero did. Exit status 1
when any seed found a fault or a run failed, 0 otherwise.
"""
import argparse
import os
import subprocess
import sys
import time


def seeds_of(text):
    seeds = []
    for item in text.replace(',', ' ').split():
        first, _, last = item.partition('-')
        seeds.extend(range(int(first), int(last or first) + 1))
    return seeds


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default=os.path.join(here, '..', 'build', 'test'),
                        help='the build folder whose e2e_tests runs (default build/test)')
    parser.add_argument('--seeds', default='1-10', help='seeds: a range "1-10" or a list "3,7" (default 1-10)')
    parser.add_argument('--per-process', type=int, default=2, help='seeds per test process (default 2)')
    parser.add_argument('--report', default='walker-report.txt', help='where the faults go (default walker-report.txt)')
    parser.add_argument('--keep', default='', help='a folder to keep each run\'s drive, script and traces in')
    parser.add_argument('--real-step', action='store_true', help='play at the real frame step, 1/60 s (four times the frames)')
    parser.add_argument('--only', default='', help='only the runs whose name holds this ("shut-0", "sectors")')
    parser.add_argument('--levels', default='all', choices=['all', 'first', 'random'],
                        help='the first sector and the test sectors, the levels made at random, or all (default)')
    parser.add_argument('--cases', type=int, default=0,
                        help='face and corner cases a level made at random plays (default the test\'s, 120)')
    parser.add_argument('--ladders', type=int, default=-1,
                        help='ladders a level made at random climbs, 0 every one (default the test\'s, 2)')
    args = parser.parse_args()

    binary = os.path.join(args.build, 'tests', 'e2e', 'e2e_tests')
    if not os.path.exists(binary):
        sys.exit('no %s: build the tests first' % binary)
    seeds = seeds_of(args.seeds)
    if not seeds:
        sys.exit('no seeds in "%s"' % args.seeds)
    report = os.path.abspath(args.report)
    if os.path.exists(report):
        os.remove(report)
    env = dict(os.environ, SDL_VIDEODRIVER='offscreen', ALSOFT_DRIVERS='null', LP_NUM_THREADS='0',
               WALKER_REPORT=report)
    env.setdefault('MESA_SHADER_CACHE_DIR', os.path.join(os.path.abspath(args.build), 'shader-cache'))
    if args.keep:
        env['WALKER_KEEP'] = os.path.abspath(args.keep)
    if args.real_step:
        env['WALKER_REAL_STEP'] = '1'
    if args.only:
        env['WALKER_ONLY'] = args.only
    if args.cases > 0:
        env['WALKER_CASES'] = str(args.cases)
    if args.ladders >= 0:
        env['WALKER_LADDERS'] = str(args.ladders)
    tests = {'first': ['Walker.EveryLevelWalkedEverywhereKeepsTheHeroWhereAPlayerExpects'],
             'random': ['Walker.LevelsMadeAtRandomWalkedEverywhereKeepTheHeroWhereAPlayerExpects']}
    tests['all'] = tests['first'] + tests['random']

    failed = []
    for at in range(0, len(seeds), args.per_process):
        batch = seeds[at:at + args.per_process]
        env['WALKER_SEEDS'] = ','.join(str(s) for s in batch)
        start = time.time()
        run = subprocess.run([binary, '--gtest_filter=' + ':'.join(tests[args.levels])],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        summary = [line for line in run.stdout.splitlines() if line.startswith('walker:') or line.startswith('  ')]
        verdict = 'passed' if run.returncode == 0 else 'FAILED'
        print('seeds %s: %s in %.0f s' % (env['WALKER_SEEDS'], verdict, time.time() - start))
        for line in summary:
            if line.startswith('walker:') or 'judged' in line:
                print('  ' + line.strip())
        if run.returncode != 0:
            failed.append(env['WALKER_SEEDS'])
            if 'walker:' not in run.stdout:
                print(run.stdout[-3000:])
        sys.stdout.flush()

    faults = 0
    if os.path.exists(report):
        with open(report) as f:
            faults = sum(1 for line in f if line.startswith('['))
    print('%d seeds, %d faults%s; the faults are in %s' %
          (len(seeds), faults, (', failed seeds: ' + ' '.join(failed)) if failed else '', report))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
