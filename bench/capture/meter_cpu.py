#!/usr/bin/env python3
"""CPU of `sonarglow --verify-audio` with 0 and 8 clients playing, as a ratio to cava's, side by side.

Run through bench/capture/meter-cpu.sh [build folder] [rounds], which starts a harness with no other
recorder on the sink. In each round both programs capture the sink's monitor at the same time: cava
with 28 bars at 60 frames a second into /dev/null, sonarglow in its verify mode (capture, analysis,
microphone and the per-application meter). The clients each play a 1 kHz tone at 0.1 under an
application id of their own, so the meter has eight applications to follow. Run times are the
nanoseconds of /proc/<pid>/task/*/schedstat summed over each program's threads (clock ticks, 10 ms, are
too coarse for differences this small), over the same three seconds after a warm-up. Prints each round
and the medians: both programs' shares of one core, their ratio, and what the eight clients add to
sonarglow's share and to the ratio; and sonarglow's threads in the last round of each.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

from cpu_share import thread_times  # beside this script

WARM_UP = 1.5
WINDOW = 3.0
CAVA_CONFIG = """[general]
framerate = 60
bars = 28
[input]
method = pulse
source = ci_sink.monitor
[output]
method = raw
raw_target = /dev/null
data_format = binary
"""


def start_clients(count, tone):
    return [subprocess.Popen(["paplay", "-d", "ci_sink", f"--property=application.id=org.example.player{n}", tone])
            for n in range(count)]


def stop(processes):
    for process in processes:
        process.kill()
    for process in processes:
        process.wait()


def one_round(binary, clients, tone, config):
    players = start_clients(clients, tone)
    time.sleep(0.5)
    cava = subprocess.Popen(["cava", "-p", config], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    program = subprocess.Popen([binary, "--verify-audio"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env={**os.environ, "QT_QPA_PLATFORM": "offscreen"})
    time.sleep(WARM_UP)
    before = (thread_times(program.pid), thread_times(cava.pid))
    started = time.monotonic()
    time.sleep(WINDOW)
    after = (thread_times(program.pid), thread_times(cava.pid))
    seconds = time.monotonic() - started
    program.wait()
    stop([cava] + players)
    if program.returncode != 0:
        raise RuntimeError(f"the verify run failed with status {program.returncode}")
    # Shares of one core per thread; a thread that began or ended within the window counts what is seen.
    shares = [{key[1]: 100.0 * (late[key] - early.get(key, 0)) / 1e9 / seconds for key in late}
              for early, late in zip(before, after)]
    return sum(shares[0].values()), sum(shares[1].values()), shares[0]


def main():
    binary = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with tempfile.TemporaryDirectory() as folder:
        tone = os.path.join(folder, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth", "30", "sine", "1000",
                        "vol", "0.1"], check=True)
        config = os.path.join(folder, "cava.conf")
        with open(config, "w") as file:
            file.write(CAVA_CONFIG)
        results = {0: [], 8: []}
        threads = {}
        for number in range(rounds):
            for clients in results:
                ours, cavas, threads[clients] = one_round(binary, clients, tone, config)
                results[clients].append((ours, cavas))
                print(f"round {number + 1}, {clients} clients: sonarglow {ours:.2f} %, cava {cavas:.2f} %, "
                      f"ratio {ours / cavas if cavas else float('nan'):.3f}")
        medians = {}
        for clients, rows in results.items():
            ours = statistics.median(row[0] for row in rows)
            cavas = statistics.median(row[1] for row in rows)
            ratio = statistics.median(row[0] / row[1] for row in rows if row[1] > 0)
            medians[clients] = (ours, cavas, ratio)
            print(f"{clients} clients, median of {rounds}: sonarglow {ours:.2f} % of one core, cava {cavas:.2f} %, "
                  f"ratio {ratio:.3f}")
        print(f"eight clients add {medians[8][0] - medians[0][0]:+.2f} % of one core "
              f"({medians[8][2] - medians[0][2]:+.3f} in the ratio to cava)")
        for clients, shares in threads.items():
            busy = ", ".join(f"{name} {value:.2f} %" for name, value in sorted(shares.items()) if value >= 0.01)
            print(f"sonarglow's threads with {clients} clients (last round): {busy}")


if __name__ == "__main__":
    main()
