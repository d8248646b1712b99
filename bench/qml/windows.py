#!/usr/bin/env python3
"""Figures of the welcome and splash windows, measured on the running program.

Run inside the harness (display and audio server), on a build with benchmarks:
    scripts/in-harness python3 bench/qml/windows.py build/app/sonarglow [--rounds 3] [--window 20]

- first frame: from the program's start to the first frame Qt Quick renders (the splash's; its picture
  is decoded synchronously before it), read from Qt's render-loop timing log as the lines arrive, with
  the moment the controller reported its surface for comparison; median over the rounds.
- CPU: next to cava (Debian's console visualiser, on the same sink's monitor, started first and running
  throughout) while a 1 kHz tone plays: the program with the welcome window shown (pointer away, the
  fill button at rest), then the same program after the window was hidden with Escape, then a program
  whose welcome window never opened (only the strip), each over the same window as cava. Each figure is
  user+sys ticks from /proc/<pid>/stat; ratios are taken within a round, and medians are printed.
"""
import argparse
import contextlib
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from side_by_side import Bench, window  # noqa: E402  (same CPU window and stop as the strip's side-by-side bench)

end = Bench.end

SINK = "ci_sink"


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True).stdout.split()


def mapped_windows(pid):
    """(id, width, height) of each mapped window of the process."""
    found = []
    for window_id in xdotool("search", "--onlyvisible", "--pid", str(pid)):
        values = dict(part.split("=") for part in xdotool("getwindowgeometry", "--shell", window_id) if "=" in part)
        found.append((window_id, int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))))
    return found


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.05)
    raise RuntimeError("timed out")


def preferences(folder, welcome):
    """A configuration folder of its own: a first start (the welcome window follows the splash), or a
    user who switched the welcome window off."""
    config = tempfile.mkdtemp(dir=folder)
    os.makedirs(os.path.join(config, "Quarrytone"))
    with open(os.path.join(config, "Quarrytone", "sonarglow.conf"), "w") as settings:
        settings.write("" if welcome else "[app]\nwelcomeAtStartup=false\nwelcomeShown=true\n")
    return config


def start(binary, config, extra_env=None, stderr=subprocess.DEVNULL):
    env = dict(os.environ, XDG_CONFIG_HOME=config, **(extra_env or {}))
    return subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=stderr, text=True)


def first_frame(binary, folder):
    """Seconds from the start to the surface line and to the first rendered frame."""
    began = time.monotonic()
    process = start(binary, preferences(folder, False),
                    {"QT_LOGGING_RULES": "qt.scenegraph.time.renderloop.debug=true"}, subprocess.PIPE)
    surface = None
    frame = None
    for line in process.stderr:
        now = time.monotonic() - began
        if surface is None and line.startswith("sonarglow: drawing in the"):
            surface = now
        if "rendered" in line.lower():
            frame = now
            break
    end(process)
    return surface, frame


@contextlib.contextmanager
def tone_beside_cava(folder):
    """A 1 kHz tone playing on the sink and cava on its monitor, started in that order; yields cava's
    process and stops both on leaving."""
    cava_config = os.path.join(folder, "cava.conf")
    Bench.write_cava_config(cava_config, "/dev/null")
    tone = os.path.join(folder, "tone.wav")
    if not os.path.exists(tone):
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth", "600", "sine", "1000",
                        "vol", "0.5"], check=True)
    player = subprocess.Popen(["paplay", "-d", SINK, tone])
    cava = subprocess.Popen(["cava", "-p", cava_config], env=dict(os.environ, TERM="dumb"), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        yield cava
    finally:
        end(cava)
        player.terminate()
        player.wait()


def cpu_round(binary, folder, seconds, warmup):
    figures = {}
    with tone_beside_cava(folder) as cava:
        subprocess.run(["xdotool", "mousemove", "0", "400"], check=False)
        ours = start(binary, preferences(folder, True))
        welcome = wait_for(lambda: next((w for w in mapped_windows(ours.pid) if w[1] == 560), None), 20)
        time.sleep(warmup)
        figures["welcome shown"] = window([ours.pid, cava.pid], seconds)[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", welcome[0]], check=False)
        subprocess.run(["xdotool", "key", "--window", welcome[0], "Escape"], check=False)
        wait_for(lambda: all(w[0] != welcome[0] for w in mapped_windows(ours.pid)), 10)
        time.sleep(warmup)
        figures["welcome hidden"] = window([ours.pid, cava.pid], seconds)[0]
        end(ours)

        ours = start(binary, preferences(folder, False))
        wait_for(lambda: any(w[1:] == (640, 480) for w in mapped_windows(ours.pid)), 20)
        wait_for(lambda: not any(w[1:] == (640, 480) for w in mapped_windows(ours.pid)), 20)
        time.sleep(warmup)
        figures["strip only"] = window([ours.pid, cava.pid], seconds)[0]
        end(ours)
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--window", type=float, default=20.0)
    parser.add_argument("--warmup", type=float, default=3.0)
    args = parser.parse_args()
    print(f"windows: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}", flush=True)
    with tempfile.TemporaryDirectory() as folder:
        starts = [first_frame(args.binary, folder) for _ in range(max(args.rounds, 5))]
        print("start to the surface line / to the splash's first frame (ms): median "
              f"{1000 * statistics.median(s for s, _ in starts):.0f} / {1000 * statistics.median(f for _, f in starts):.0f}"
              f"  {[(round(1000 * s), round(1000 * f)) for s, f in starts]}", flush=True)

        rounds = []
        for number in range(args.rounds):
            figures = cpu_round(args.binary, folder, args.window, args.warmup)
            rounds.append(figures)
            print(f"round {number + 1}: " + ", ".join(
                f"{name} {ours:.2f} % (cava {cava:.2f} %)" for name, (ours, cava) in figures.items()), flush=True)
        print(f"\nmedians over {args.rounds} rounds of {args.window:.0f} s, % of one core and ratio to cava's:")
        for name in rounds[0]:
            ours = statistics.median(r[name][0] for r in rounds)
            ratio = statistics.median(r[name][0] / r[name][1] for r in rounds)
            print(f"  {name:<16} {ours:6.2f} %   {ratio:5.2f} x cava")
        added = statistics.median(r["welcome hidden"][0] - r["strip only"][0] for r in rounds)
        print(f"  hidden window over the strip alone: {added:+.2f} % of one core")


if __name__ == "__main__":
    main()
