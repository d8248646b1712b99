#!/usr/bin/env python3
"""The per-application meter's rebuild phases on the harness's PulseAudio server.

Run inside the harness: scripts/in-harness python3 bench/capture/meter_rebuild.py build/app/sonarglow [rounds]
Each round plays 40 silent clients, each under an application id of its own, and runs
`SONARGLOW_METER_DEBUG=1 sonarglow --verify-audio`: its first rebuild makes 40 new taps; two seconds in,
one client leaves and another arrives, and the rebuild after that changes one tap among 40. Prints the
"meter rebuilt" line's phases (total, destroy, streams, create, start, in ms) of both, as medians over the
rounds.
"""
import os
import re
import statistics
import subprocess
import sys
import time

REBUILT = re.compile(r"meter rebuilt in (\d+) ms \(\+(\d+) stream\(s\), -(\d+), holding (\d+)\) "
                     r"\[destroy (\d+), streams (\d+), create (\d+), start (\d+)\]")
PHASES = ("total", "destroy", "taps", "create", "start")


def client(number):
    return subprocess.Popen(["pacat", "--playback", "--format=float32le", "--rate=48000", "--channels=2",
                             f"--property=application.id=org.example.client{number}"],
                            stdin=open("/dev/zero", "rb"), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def one_round(binary):
    clients = [client(n) for n in range(40)]
    time.sleep(1.0)
    environment = {"SONARGLOW_METER_DEBUG": "1", "QT_QPA_PLATFORM": "offscreen"}
    program = subprocess.Popen([binary, "--verify-audio"], stderr=subprocess.PIPE, text=True,
                               env={**os.environ, **environment})
    time.sleep(2.0)
    clients[0].kill()
    clients[0].wait()
    clients.append(client(40))
    output = program.communicate()[1]
    for player in clients:
        player.kill()
        player.wait()
    rebuilds = {}
    for match in REBUILT.finditer(output):
        total, added, removed, holding, destroy, taps, create, start = map(int, match.groups())
        kind = "40 new" if (added, removed) == (40, 0) else "1 of 40" if (added, removed) == (1, 1) else None
        if kind and holding == 40:
            rebuilds[kind] = (total, destroy, taps, create, start)
    return rebuilds


def main():
    binary = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    results = {"40 new": [], "1 of 40": []}
    for number in range(rounds):
        for kind, phases in one_round(binary).items():
            results[kind].append(phases)
        print(f"round {number + 1}: " + ", ".join(f"{kind} {results[kind][-1] if results[kind] else '-'}"
                                                   for kind in results))
    for kind, rows in results.items():
        if not rows:
            print(f"{kind}: no rebuild seen")
            continue
        medians = [statistics.median(row[i] for row in rows) for i in range(len(PHASES))]
        print(f"{kind} taps, median of {len(rows)}: " + ", ".join(f"{name} {value:g} ms"
                                                                  for name, value in zip(PHASES, medians)))


if __name__ == "__main__":
    main()
