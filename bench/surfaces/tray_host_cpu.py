#!/usr/bin/env python3
"""A tray host's CPU per icon-change rate, beside cava's in the same run.

Started by tray-host-cpu.sh inside a desktop that desktops.sh brought up. A 1 kHz tone plays on the
desktop's sink and cava reads its monitor all along. Each round runs every condition once, in turns
that alternate between rounds: no item at all, a still item, and an item whose 32 px icon changes 1, 2,
5, 10 and 30 times a second (tray_icon_churn). Every figure is user+sys from /proc/<pid>/stat over the
same window after a warm-up, in percent of one core: the host's processes (by name, within the
desktop's sessions), the X server, cava with the audio server (as the side-by-side bench counts it) and
the item itself. The host's added share is its figure
less that of the round's run without an item; the medians over the rounds are printed.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from side_by_side import Bench  # noqa: E402  (the same stop as the strip's side-by-side bench)

stop = Bench.end

TICKS = os.sysconf("SC_CLK_TCK")


def busy_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return None


def session_processes(sessions, names):
    """{pid: name} of the processes in the given sessions whose names are given."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        session = int(text.rsplit(")", 1)[1].split()[3])
        if session in sessions and name in names:
            found[int(entry)] = name
    return found


def window(pids, seconds):
    """Percent of one core of each pid over one window (None for a pid that went away)."""
    before = {pid: busy_ticks(pid) for pid in pids}
    time.sleep(seconds)
    after = {pid: busy_ticks(pid) for pid in pids}
    return {pid: (100.0 * (after[pid] - before[pid]) / TICKS / seconds
                  if before[pid] is not None and after[pid] is not None else None) for pid in pids}


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("churn", help="path of tray_icon_churn")
    parser.add_argument("--desktop", required=True)
    parser.add_argument("--hosts", required=True, help="the host's process names, space-separated")
    parser.add_argument("--sessions", required=True, help="the desktop's session ids, comma-separated")
    parser.add_argument("--xserver", type=int, default=0, help="pid of the X server (0: not measured)")
    parser.add_argument("--audio", type=int, default=0, help="pid of the audio server (0: not measured)")
    parser.add_argument("--sink", default="desk_sink")
    parser.add_argument("--rates", default="1,2,5,10,30")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--window", type=float, default=10.0)
    parser.add_argument("--warmup", type=float, default=4.0)
    args = parser.parse_args()

    names = set(args.hosts.split())
    sessions = {int(s) for s in args.sessions.split(",") if s}
    conditions = ["none", "still"] + [f"{float(r):g}/s" for r in args.rates.split(",")]
    rate_of = {c: (0.0 if c == "still" else float(c[:-2])) for c in conditions if c != "none"}

    with tempfile.TemporaryDirectory(prefix="sonarglow-tray-cpu.") as folder:
        measure(args, names, sessions, conditions, rate_of, folder)


def measure(args, names, sessions, conditions, rate_of, folder):
    # The tone lasts the whole run, with room to spare.
    seconds = int(args.warmup + len(conditions) * args.rounds * (args.warmup + args.window + 2)) + 30
    tone = os.path.join(folder, "tone.wav")
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth", str(seconds), "sine", "1000",
                    "vol", "0.5"], check=True)
    cava_config = os.path.join(folder, "cava.conf")
    with open(cava_config, "w") as config:
        config.write(f"[general]\nframerate = 60\nbars = 28\n[input]\nmethod = pulse\nsource = {args.sink}.monitor\n"
                     "[output]\nmethod = raw\nraw_target = /dev/null\ndata_format = binary\n")
    player = subprocess.Popen(["paplay", "-d", args.sink, tone])
    cava = subprocess.Popen(["cava", "-p", cava_config], env=dict(os.environ, TERM="dumb"), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    results = {c: [] for c in conditions}  # per round: (host total, {name: share}, x, cava, item)
    try:
        time.sleep(args.warmup)
        for round_index in range(args.rounds):
            order = conditions if round_index % 2 == 0 else list(reversed(conditions))
            for condition in order:
                item = None
                if condition != "none":
                    item = subprocess.Popen([args.churn, f"{rate_of[condition]:g}"], stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
                time.sleep(args.warmup)
                hosts = session_processes(sessions, names)
                pids = list(hosts) + [cava.pid] + ([args.xserver] if args.xserver else []) + \
                    ([args.audio] if args.audio else []) + ([item.pid] if item else [])
                shares = window(pids, args.window)
                per_name = {}
                for pid, name in hosts.items():
                    per_name[name] = per_name.get(name, 0.0) + (shares[pid] or 0.0)
                cava_total = shares[cava.pid] + (shares[args.audio] or 0.0 if args.audio else 0.0)
                results[condition].append((sum(per_name.values()), per_name, shares.get(args.xserver),
                                           cava_total, shares[item.pid] if item else None))
                if item:
                    stop(item)
                time.sleep(1)
    finally:
        stop(cava)
        stop(player)

    print(f"{args.desktop}: {args.rounds} rounds of {args.window:g} s after {args.warmup:g} s, "
          f"host = {' + '.join(sorted(names))} (percent of one core, medians)")
    print(f"{'item':>8} {'host':>7} {'added':>7} {'X':>6} {'cava+server':>11} {'added/cava':>10} {'item':>6}  per process")
    for condition in conditions:
        rows = results[condition]
        added = [row[0] - base[0] for row, base in zip(rows, results["none"])]
        cavas = [row[3] for row in rows]
        ratio = [a / c if c else None for a, c in zip(added, cavas)]
        per = {name: median([row[1].get(name, 0.0) for row in rows]) for name in sorted(names)}
        per_text = ", ".join(f"{name} {share:.2f}" for name, share in per.items())
        print(f"{condition:>8} {median([r[0] for r in rows]):7.2f} {median(added):7.2f} "
              f"{median([r[2] for r in rows]):6.2f} {median(cavas):11.2f} {median(ratio):10.2f} "
              f"{median([r[4] for r in rows]):6.2f}  {per_text}")


if __name__ == "__main__":
    main()
