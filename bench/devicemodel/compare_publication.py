#!/usr/bin/env python3
"""Runs the publication bench of two builds side by side, in one run, alternating round by round,
and prints the median of each case per build.

Usage: bench/devicemodel/compare_publication.py OLD_BUILD NEW_BUILD [ROUNDS]
  OLD_BUILD, NEW_BUILD: build folders that hold bench/devicemodel/devicemodel_publication_bench
  (for an older tree: `git worktree add --detach ../old REV`, then build it the same way).
Every round runs the old build's bench, then the new one's; the machine's load is shared alike."""
import statistics
import subprocess
import sys

CASES = "BM_PublishAfterRegistration/(8|16|32|64)/|BM_PublishFromStart"


def run(build):
    program = f"{build}/bench/devicemodel/devicemodel_publication_bench"
    output = subprocess.run([program, f"--benchmark_filter={CASES}"], capture_output=True, text=True,
                            check=True).stdout
    for line in output.splitlines():
        if line.startswith("BM_"):
            fields = line.split()
            yield fields[0].split("/iterations")[0].replace("BM_Publish", ""), float(fields[1])


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    builds = {"old": sys.argv[1], "new": sys.argv[2]}
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    times = {}
    for _ in range(rounds):
        for label, build in builds.items():
            for case, milliseconds in run(build):
                times.setdefault(case, {}).setdefault(label, []).append(milliseconds)
    print(f"| case | old median ms | new median ms | new / old |  ({rounds} rounds each)")
    print("|---|---:|---:|---:|")
    for case, each in times.items():
        old, new = statistics.median(each["old"]), statistics.median(each["new"])
        print(f"| {case} | {old:.1f} | {new:.1f} | {new / old:.2f} |")


if __name__ == "__main__":
    main()
