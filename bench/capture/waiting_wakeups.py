#!/usr/bin/env python3
"""The program's wake-ups a second while it waits for a sound server, beside the strip's at rest.

Started by bench/capture/outages.sh inside the harness (Xvfb, a private PulseAudio server). Each round
starts the plain program twice, one after the other: once with the harness's server and nothing
playing (the strip at rest: the analysis on its slow tick, the clock stopped), once with PULSE_SERVER
pointing at a socket where no server listens (the capture waiting for one, asking at its longest pause
of 5 s). After the settling time, the times each of its threads was scheduled (wake-ups and
preemptions, the third field of /proc/<pid>/task/*/schedstat) and its CPU are summed over the same
window; the median over the rounds is printed for both, with their ratio.
"""
import argparse
import os
import signal
import statistics
import subprocess
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")


def scheduled(pid):
    """Times scheduled so far, by thread (id, name)."""
    counts = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as comm, open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                counts[(task, comm.read().strip())] = int(stat.read().split()[2])
        except (OSError, IndexError, ValueError):
            pass
    return counts


def per_second(before, after, seconds):
    """Wake-ups a second by thread name, of the threads alive over the whole window."""
    rates = {}
    for key, count in after.items():
        if key in before:
            rates[key[1]] = rates.get(key[1], 0.0) + (count - before[key]) / seconds
    return rates


def busy_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def measure(binary, env, settle, seconds):
    """(wake-ups a second by thread, % of a core, what it logged) of one run, over `seconds` after `settle`."""
    with tempfile.TemporaryFile(mode="w+") as log:
        program = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=log)
        try:
            time.sleep(settle)
            before, ticks = scheduled(program.pid), busy_ticks(program.pid)
            time.sleep(seconds)
            wakes, ticks = per_second(before, scheduled(program.pid), seconds), busy_ticks(program.pid) - ticks
        finally:
            program.send_signal(signal.SIGTERM)
            try:
                program.wait(15)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        log.seek(0)
        return wakes, 100.0 * ticks / TICKS / seconds, log.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--settle", type=float, default=15.0, help="seconds before the window (splash, rest)")
    parser.add_argument("--window", type=float, default=20.0, help="seconds measured")
    args = parser.parse_args()

    config = os.path.join(os.environ["XDG_CONFIG_HOME"], "Quarrytone")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "sonarglow.conf"), "w") as settings:
        settings.write("[app]\nwelcomeAtStartup=false\nwelcomeShown=true\n")
    with_server = dict(os.environ)
    with_server.pop("SONARGLOW_FAKE_AUDIO", None)
    with tempfile.TemporaryDirectory() as nowhere:
        without_server = dict(with_server, PULSE_SERVER="unix:" + os.path.join(nowhere, "none"))
        idle, waiting = [], []
        for number in range(args.rounds):
            idle.append(measure(args.binary, with_server, args.settle, args.window))
            waiting.append(measure(args.binary, without_server, args.settle, args.window))
            if "no sound server is reachable" not in waiting[-1][2]:
                raise SystemExit("the run without a server did not say so:\n" + waiting[-1][2])
            print(f"round {number + 1} (load average {os.getloadavg()[0]:.1f}): at rest with a server "
                  f"{sum(idle[-1][0].values()):.1f}/s {idle[-1][1]:.2f} %, waiting for a server "
                  f"{sum(waiting[-1][0].values()):.1f}/s {waiting[-1][1]:.2f} %", flush=True)
    idle_wakes = statistics.median(sum(r[0].values()) for r in idle)
    waiting_wakes = statistics.median(sum(r[0].values()) for r in waiting)
    print(f"\nmedians over {args.rounds} rounds, all threads of the program:")
    print(f"  strip at rest with a server    {idle_wakes:8.1f} wake-ups/s  {statistics.median(r[1] for r in idle):.2f} % of a core")
    print(f"  waiting for a sound server     {waiting_wakes:8.1f} wake-ups/s  {statistics.median(r[1] for r in waiting):.2f} % of a core")
    print(f"  waiting / at rest              {waiting_wakes / idle_wakes:8.2f}")
    print("by thread, wake-ups a second (at rest / waiting):")
    for name in sorted({name for r in idle + waiting for name in r[0]}):
        at_rest = statistics.median(r[0].get(name, 0.0) for r in idle)
        waits = statistics.median(r[0].get(name, 0.0) for r in waiting)
        print(f"  {name:<18} {at_rest:8.1f} {waits:8.1f}")


if __name__ == "__main__":
    main()
