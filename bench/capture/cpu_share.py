#!/usr/bin/env python3
"""Steady-state CPU share of `sonarglow --verify-audio` while a 1 kHz tone plays into the null sink.

Run inside the harness: scripts/in-harness python3 bench/capture/cpu_share.py build/app/sonarglow [runs]
Reads user+sys ticks from /proc/<pid>/stat over the last three seconds of the run (start-up excluded)
and prints each run's share of one core and their median; then, from one more run, each thread's share
over three seconds in the middle of the run, from the nanosecond run times of /proc/<pid>/task/*/schedstat
(clock ticks are 10 ms, too coarse to tell the threads apart).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def one_run(binary, tone):
    player = subprocess.Popen(["paplay", "-d", "ci_sink", tone])
    time.sleep(0.3)
    program = subprocess.Popen([binary, "--verify-audio"], stderr=subprocess.PIPE, text=True)
    samples = []  # (wall time, ticks), taken every 50 ms while the program lives
    done = threading.Event()

    def sample():
        while not done.is_set():
            try:
                samples.append((time.monotonic(), cpu_ticks(program.pid)))
            except (OSError, IndexError, ValueError):
                return
            time.sleep(0.05)

    sampler = threading.Thread(target=sample)
    sampler.start()
    lines = program.stderr.read().splitlines()
    program.wait()
    done.set()
    sampler.join()
    player.kill()
    player.wait()
    if program.returncode != 0 or len(samples) < 2:
        raise RuntimeError("verify run failed:\n" + "\n".join(lines))
    end_time, end_ticks = samples[-1]
    start = next(s for s in samples if s[0] >= end_time - 3.0)
    seconds = end_time - start[0]
    return 100.0 * (end_ticks - start[1]) / TICKS / seconds, lines


def thread_times(pid):
    times = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as comm, open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                times[(task, comm.read().strip())] = int(stat.read().split()[0])
        except OSError:
            pass
    return times


def per_thread(binary, tone):
    player = subprocess.Popen(["paplay", "-d", "ci_sink", tone])
    time.sleep(0.3)
    program = subprocess.Popen([binary, "--verify-audio"], stderr=subprocess.DEVNULL)
    time.sleep(1.5)
    before = thread_times(program.pid)
    time.sleep(3.0)
    after = thread_times(program.pid)
    program.wait()
    player.kill()
    player.wait()
    for key, start in sorted(before.items(), key=lambda item: item[0][1]):
        if key in after:
            print(f"  {key[1]:<18} {100.0 * (after[key] - start) / 3e9:.2f} % of one core")


def main():
    binary = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with tempfile.TemporaryDirectory() as folder:
        tone = os.path.join(folder, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth", "12", "sine", "1000",
                        "vol", "0.5"], check=True)
        shares = []
        for run in range(runs):
            share, lines = one_run(binary, tone)
            shares.append(share)
            print(f"run {run + 1}: {share:.2f} % of one core")
            if run == 0:
                print("\n".join(lines[-3:]))
        print(f"median: {statistics.median(shares):.2f} % of one core over {runs} runs")
        print("by thread:")
        per_thread(binary, tone)


if __name__ == "__main__":
    main()
