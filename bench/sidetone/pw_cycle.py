#!/usr/bin/env python3
"""What one cycle of PipeWire's graph costs a client process on this machine, whatever the
client does in it: the probe clients of pw_probe.cpp (a stream in the graph's own format, a
filter with no converter, a stream made inactive and active again every 50 and every 100 ms,
as a sidetone resting between marks would be) play at the same time into one private
PipeWire at a 256-frame quantum, and each one's CPU, the times its busiest thread ran, and
the servers' CPU are taken over the same windows.

usage: pw_cycle.py PROBE   (PROBE: build/pw_probe; SPAN=seconds a window, 20 by default;
ROUNDS=windows, 2 by default). Run from the source folder after `make bench`.
"""
import os, subprocess, sys, time

from private_pipewire import QUIET, private_pipewire, schedstats

MODES = [["--stream"], ["--filter"], ["--toggle", "50"], ["--toggle", "100"]]


def main():
    probe = os.path.abspath(sys.argv[1])
    span = float(os.environ.get("SPAN", "20"))
    rounds = int(os.environ.get("ROUNDS", "2"))
    with private_pipewire("vorn-pw-cycle-") as (_, env, servers):
        clients = [subprocess.Popen([probe] + m, env=env, stdout=QUIET, stderr=QUIET) for m in MODES]
        try:
            time.sleep(2)
            # WirePlumber links streams, not filters: the filter's ports are linked here.
            for c in ("FL", "FR"):
                subprocess.call(["pw-link", f"probe:output_{c}", f"vorn_sink:playback_{c}"],
                                env=env, stdout=QUIET, stderr=QUIET)
            time.sleep(1)
            names = [" ".join(m) for m in MODES] + ["servers (pipewire, pipewire-pulse, wireplumber)"]
            procs = clients + servers
            for r in range(rounds):
                before = [schedstats(p.pid) for p in procs]
                t0 = time.time()
                time.sleep(span)
                after = [schedstats(p.pid) for p in procs]
                seconds = time.time() - t0
                print(f"window {r + 1}, {seconds:.1f} s:")
                for i, (name, b, a) in enumerate(zip(names, before, after)):
                    cpu = {t: a[t][0] - b.get(t, (0, 0))[0] for t in a}
                    runs = {t: a[t][1] - b.get(t, (0, 0))[1] for t in a}
                    line = f"  {name}: {sum(cpu.values()) / 1e7 / seconds:.2f} % of a core"
                    # A probe's busiest thread is the one the graph wakes each cycle.
                    if i < len(clients) and cpu:
                        busiest = max(cpu, key=cpu.get)
                        each = cpu[busiest] / 1e3 / max(1, runs[busiest])
                        line += (f"; busiest thread {cpu[busiest] / 1e7 / seconds:.2f} %, ran "
                                 f"{runs[busiest] / seconds:.0f} times a second, {each:.1f} us each")
                    print(line, flush=True)
        finally:
            for c in clients:
                c.terminate()
                c.wait()


if __name__ == "__main__":
    main()
