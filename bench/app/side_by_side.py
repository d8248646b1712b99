#!/usr/bin/env python3
"""sonarglow's strip next to cava, in one harness, with no other recorder on the sink.

Started by bench/app/side-by-side.sh, which brings up the harness (Xvfb, a private PulseAudio server,
no keeper recorder) and passes PULSE_PID. Each round runs, one after the other so they alternate:
our strip alone and cava alone (each playing a 1 kHz tone, then in silence once the tone stopped and
the strip's clock came to rest), both at once on the one sink, and our strip with each glowing look and
with the strands look. Every CPU figure is user+sys from /proc/<pid>/stat over the same window after a
warm-up, plus the sound server's over that window; ratios are taken within a round and the median over
the rounds is printed. It also prints our per-thread shares (from schedstat), resident memory (before
and after the first menu), and the latency from a tone's onset in the sink to the first changed pixel,
while the analysis runs at its normal tick and after long silence.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")
SINK = "ci_sink"


def busy_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def thread_times(pid):
    times = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as comm, open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                name = comm.read().strip()
                run_ns, _, slices = (int(v) for v in stat.read().split())
                times[(task, name)] = (run_ns, slices)
        except OSError:
            pass
    return times


def window(pids, seconds, threads_of=None):
    """Percent of one core of each pid over the same window, and per-thread shares of threads_of."""
    before = [busy_ticks(p) for p in pids]
    threads_before = thread_times(threads_of) if threads_of else {}
    time.sleep(seconds)
    after = [busy_ticks(p) for p in pids]
    threads_after = thread_times(threads_of) if threads_of else {}
    shares = [100.0 * (a - b) / TICKS / seconds for a, b in zip(after, before)]
    per_thread = {}
    for key, (run, slices) in threads_after.items():
        if key in threads_before:
            name = key[1]
            run0, slices0 = threads_before[key]
            share, wakes = per_thread.get(name, (0.0, 0.0))
            per_thread[name] = (share + 100.0 * (run - run0) / 1e9 / seconds, wakes + (slices - slices0) / seconds)
    return shares, per_thread


class Bench:
    def __init__(self, args, folder):
        self.args = args
        self.folder = folder
        self.server = int(os.environ["PULSE_PID"])
        self.tone = os.path.join(folder, "tone.wav")
        self.burst = os.path.join(folder, "burst.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", self.tone, "synth", "3600", "sine", "1000",
                        "vol", "0.5"], check=True)
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", self.burst, "synth", "1", "sine", "1000",
                        "vol", "0.5"], check=True)
        self.cava_config = os.path.join(folder, "cava.conf")
        self.write_cava_config(self.cava_config, "/dev/null")
        # A user who has seen the welcome window once: it does not come back at every start.
        config = os.path.join(os.environ["XDG_CONFIG_HOME"], "Quarrytone")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "sonarglow.conf"), "w") as settings:
            settings.write("[app]\nwelcomeAtStartup=false\nwelcomeShown=true\n")
        self.player = None

    @staticmethod
    def write_cava_config(path, target):
        with open(path, "w") as config:
            config.write(f"[general]\nframerate = 60\nbars = 28\n[input]\nmethod = pulse\nsource = {SINK}.monitor\n"
                         f"[output]\nmethod = raw\nraw_target = {target}\ndata_format = binary\n")

    def play(self):
        self.player = subprocess.Popen(["paplay", "-d", SINK, self.tone])

    def silence(self):
        if self.player:
            self.player.terminate()
            self.player.wait()
            self.player = None

    def ours(self, look, extra_env=None):
        env = dict(os.environ)
        env.update(extra_env or {})
        return subprocess.Popen([self.args.binary, "--viz", look], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def cava(self, config=None):
        env = dict(os.environ, TERM="dumb")
        return subprocess.Popen(["cava", "-p", config or self.cava_config], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @staticmethod
    def end(process):
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def alone(self, start, with_silence, threads=False):
        """(own + server while playing, own + server in silence or None, threads, RSS MB)."""
        self.play()
        time.sleep(1)
        process = start()
        time.sleep(self.args.warmup)
        (own, server), per_thread = window([process.pid, self.server], self.args.window,
                                           process.pid if threads else None)
        rss = resident_mb(process.pid)
        quiet = None
        self.silence()
        if with_silence:
            # The analysis takes its slow tick after about 5 s below the quiet level; the clock stops
            # once the picture is at rest.
            time.sleep(self.args.settle)
            (own_quiet, server_quiet), _ = window([process.pid, self.server], self.args.window)
            quiet = (own_quiet, server_quiet)
        self.end(process)
        return (own, server), quiet, per_thread, rss

    def together(self):
        self.play()
        time.sleep(1)
        mine = self.ours("bars")
        theirs = self.cava()
        time.sleep(self.args.warmup)
        (own, other, server), _ = window([mine.pid, theirs.pid, self.server], self.args.window)
        self.end(mine)
        self.end(theirs)
        self.silence()
        return own, other, server

    def menu_memory(self):
        """RSS of the bars strip at rest before and after its menu was opened once."""
        process = self.ours("bars")
        time.sleep(self.args.warmup)
        before = resident_mb(process.pid)
        width = int(subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout.split("dimensions:")[1]
                    .split("x")[0])
        subprocess.run(["xdotool", "mousemove", str(width - 20), "10", "click", "1"], check=False)
        time.sleep(2)
        subprocess.run(["xdotool", "key", "Escape"], check=False)
        time.sleep(1)
        after = resident_mb(process.pid)
        self.end(process)
        return before, after

    def latency(self, probe_args, quiet_seconds):
        """Latency of one onset after quiet_seconds of silence (the first burst wakes everything)."""
        process = self.ours("bars")
        time.sleep(self.args.warmup)
        subprocess.run(["paplay", "-d", SINK, self.burst], check=False)
        time.sleep(quiet_seconds)
        out = subprocess.run([self.args.probe, "--sink", SINK, "--tone", self.burst] + probe_args,
                             capture_output=True, text=True).stdout.split()
        self.end(process)
        return float(out[1]) if len(out) == 2 and out[1] != "none" else None


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("probe")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--window", type=float, default=10.0)
    parser.add_argument("--warmup", type=float, default=6.0)
    parser.add_argument("--settle", type=float, default=8.0)
    parser.add_argument("--looks", default="lines,ring,strands")
    parser.add_argument("--skip-latency", action="store_true")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        bench = Bench(args, folder)
        rows = {}
        threads = {}
        rss = []

        def add(name, value):
            rows.setdefault(name, []).append(value)

        for round_number in range(args.rounds):
            load = os.getloadavg()[0]
            ours_play, ours_quiet, per_thread, memory = bench.alone(lambda: bench.ours("bars"), True, threads=True)
            cava_play, cava_quiet, _, cava_memory = bench.alone(bench.cava, True)
            own, other, server = bench.together()
            glows = {}
            for look in filter(None, args.looks.split(",")):
                env = {"SONARGLOW_STRANDS": "64"} if look == "strands" else {}
                glows[look], _, _, _ = bench.alone(lambda: bench.ours(look, env), False)
            cava_sum = sum(cava_play)
            add("bars alone, own + server", sum(ours_play) / cava_sum)
            add("bars alone, own only", ours_play[0] / cava_play[0])
            add("both at once (own ÷ cava's own)", own / other)
            for look, figure in glows.items():
                add(f"{look} alone, own + server", sum(figure) / cava_sum)
            add("silence, own + server", sum(ours_quiet) / sum(cava_quiet))
            add("cava alone playing, % of a core (own + server)", cava_sum)
            add("cava alone silent, % of a core (own + server)", sum(cava_quiet))
            add("bars alone playing, % of a core (own, server)", ours_play)
            add("bars silent, % of a core (own, server)", ours_quiet)
            rss.append((memory, cava_memory))
            for name, value in per_thread.items():
                threads.setdefault(name, []).append(value)
            print(f"round {round_number + 1} (load average {load:.1f}): bars {ours_play[0]:.2f}+{ours_play[1]:.2f} %, "
                  f"cava {cava_play[0]:.2f}+{cava_play[1]:.2f} %, together {own:.2f}/{other:.2f} (+{server:.2f}) %, "
                  + ", ".join(f"{k} {v[0]:.2f}+{v[1]:.2f} %" for k, v in glows.items())
                  + f"; silent bars {ours_quiet[0]:.2f}+{ours_quiet[1]:.2f} %, cava {cava_quiet[0]:.2f}+{cava_quiet[1]:.2f} %",
                  flush=True)

        print(f"\nmedians over {args.rounds} rounds (ratios to cava measured in the same round):")
        for name, values in rows.items():
            if isinstance(values[0], tuple):
                print(f"  {name:<48} " + " + ".join(f"{median([v[i] for v in values]):.2f}" for i in range(2)))
            else:
                print(f"  {name:<48} {median(values):.2f}")
        print(f"  resident memory, bars playing / cava (MB)      {median([r[0] for r in rss]):.0f} / "
              f"{median([r[1] for r in rss]):.0f}")
        print("our threads while playing (bars), % of a core and times scheduled per second (wake-ups and preemptions):")
        for name, values in sorted(threads.items()):
            print(f"  {name:<18} {median([v[0] for v in values]):6.2f} %  {median([v[1] for v in values]):6.0f}/s")

        before, after = bench.menu_memory()
        print(f"resident memory at rest before / after the first menu: {before:.0f} / {after:.0f} MB")

        if not args.skip_latency:
            area = ["--area", "980,0,300,30"]
            ours_playing = [bench.latency(area, 2.5) for _ in range(args.rounds)]
            ours_quiet = [bench.latency(area, 13) for _ in range(args.rounds)]
            print("latency, onset in the sink to the first changed pixel (ms): "
                  f"at the normal tick median {median(ours_playing):.0f} {ours_playing}, "
                  f"after 13 s of silence median {median(ours_quiet):.0f} {ours_quiet}")


if __name__ == "__main__":
    main()
