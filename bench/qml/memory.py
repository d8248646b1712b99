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
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from side_by_side import Bench  # noqa: E402  (the same stop as the strip's side-by-side bench)

end = Bench.end
SINK = "ci_sink"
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
    config = tempfile.mkdtemp(dir=folder)
    os.makedirs(os.path.join(config, "Quarrytone"))
    with open(os.path.join(config, "Quarrytone", "sonarglow.conf"), "w") as settings:
        settings.write("[app]\nwelcomeAtStartup=false\nwelcomeShown=true\n")
    cava_config = os.path.join(folder, "cava.conf")
    with open(cava_config, "w") as cava_file:
        cava_file.write(f"[general]\nframerate = 60\nbars = 28\n[input]\nmethod = pulse\nsource = {SINK}.monitor\n"
                        "[output]\nmethod = raw\nraw_target = /dev/null\ndata_format = binary\n")
    tone = os.path.join(folder, "tone.wav")
    if not os.path.exists(tone):
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth", "600", "sine", "1000",
                        "vol", "0.5"], check=True)
    player = subprocess.Popen(["paplay", "-d", SINK, tone])
    cava = subprocess.Popen(["cava", "-p", cava_config], env=dict(os.environ, TERM="dumb"), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1)
        began = time.monotonic()
        ours = subprocess.Popen([binary], env=dict(os.environ, XDG_CONFIG_HOME=config), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        time.sleep(max(0.0, after - (time.monotonic() - began)))
        figures = (status_mb(ours.pid), status_mb(cava.pid))
        end(ours)
    finally:
        end(cava)
        player.terminate()
        player.wait()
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
