#!/usr/bin/env python3
"""Memory of the program once its windows have gone, beside cava's, and the windows' first frames when
the menu shows them again.

Run inside the harness (display and audio server), on a build with benchmarks:
    scripts/in-harness python3 bench/qml/memory.py build [--rounds 3] [--after 20]

- memory: the program on the default look with "Show at startup" off (so only the splash is shown, for
  its four seconds), next to cava (Debian's console visualiser, on the same sink's monitor, started
  first), while a 1 kHz tone plays; --after seconds after the program's start, RssAnon, RssFile and
  VmRSS of both from /proc/<pid>/status; medians over the rounds.
- first frames: bench_windows_again, the windows' hosting over a stand-in for the menu, times from the
  request to the first frame the first time and after the window was hidden and gave back what it held,
  with its own RssAnon at each step.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

from windows import end, preferences, start, tone_beside_cava  # the same start, tone and cava as the windows' bench

FIELDS = ("RssAnon", "RssFile", "VmRSS")


def status_mb(pid):
    figures = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in FIELDS:
                figures[name] = int(value.split()[0]) / 1024
    return figures


def memory_round(binary, folder, after):
    config = preferences(folder, False)
    with tone_beside_cava(folder) as cava:
        time.sleep(1)
        began = time.monotonic()
        ours = start(binary, config)
        time.sleep(max(0.0, after - (time.monotonic() - began)))
        figures = (status_mb(ours.pid), status_mb(cava.pid))
        end(ours)
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--after", type=float, default=20.0)
    args = parser.parse_args()
    binary = os.path.join(args.build, "app", "sonarglow")
    print(f"memory: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}", flush=True)
    with tempfile.TemporaryDirectory() as folder:
        rounds = []
        for number in range(args.rounds):
            ours, cava = memory_round(binary, folder, args.after)
            rounds.append((ours, cava))
            print(f"round {number + 1}: sonarglow " + ", ".join(f"{k} {ours[k]:.1f}" for k in FIELDS)
                  + " MB; cava " + ", ".join(f"{k} {cava[k]:.1f}" for k in FIELDS) + " MB", flush=True)
    print(f"\nmedians over {args.rounds} rounds, {args.after:.0f} s after the start (MB):")
    for who, index in (("sonarglow", 0), ("cava", 1)):
        print(f"  {who:<10}" + "".join(f" {k} {statistics.median(r[index][k] for r in rounds):6.1f}" for k in FIELDS))
    print("\nthe windows shown again (the hosting over a stand-in for the menu):", flush=True)
    subprocess.run([os.path.join(args.build, "bench", "qml", "bench_windows_again"), str(args.rounds)], check=True)


if __name__ == "__main__":
    main()
