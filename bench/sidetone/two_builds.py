#!/usr/bin/env python3
"""Two builds of VORN (or one, or none) send the same text at the same moment through one
private PipeWire with a null sink, so that a change's CPU is compared on the same machine
at the same time; then the server's CPU over the same window.

usage: two_builds.py STANDIN [VORN ...]   (SPAN=seconds measured, 40 by default)
Run as root from the source folder after `make bench`; STANDIN is
build/tests/e2e/libvorn_serial_standin.so. Prints, for each program, its CPU while sending
(per cent of one core, from /proc/<pid>/task/*/schedstat) and its three busiest threads
with the cores each may run on.
"""
import fcntl, os, pty, struct, subprocess, sys, termios, time

from private_pipewire import QUIET, cpu_ns, private_pipewire

WPM = 20
TEXT = "PARIS CQ TEST DE VORN " * 12


def config(wpm, port="COM2", line="DTR", hz=800):
    # The station file the end-to-end tests write (tests/e2e/harness/cw_trace.h).
    c = "# weights of dit, dah, element gap, character gap, word space\n1\n3\n1\n3\n7\n"
    c += f"{hz}   # pitch\n{wpm}   # speed\n{wpm}   # beacon speed\n14\n7\n0   # log off\n0\n0\n"
    for p in ("LSLSLL", "SLSSLS", "SSSSSS", "SSSLSSL", "SSSSSSS", "SLSSS", "SLLLLS", "LSLLS",
              "LSLLSL", "SLLSSLSSLS", "LLLSSS", "LSLSLS", "SSSSSL", "LSSSL", "LLLLLS", "SSLLSS",
              "SSSLSL", "SSLL", "SLSL", "SLLSL", "SLSLL", "LLLS"):
        c += p + "\n"
    for f in range(1, 13):
        c += f"CQ DE TEST {f}\n"
    return c + f"*.TXT\n./\n{port}\n{line}\n_\n"


def cores(pid, tid):
    try:
        for line in open(f"/proc/{pid}/task/{tid}/status"):
            if line.startswith("Cpus_allowed_list"):
                return line.split()[1]
    except OSError:
        pass
    return "?"


def main():
    # Each keyer runs in a folder of its own: the paths must hold from there.
    standin = os.path.abspath(sys.argv[1])
    programs = [os.path.abspath(p) for p in sys.argv[2:]]
    span = float(os.environ.get("SPAN", "40"))
    keyers, helpers = [], []
    with private_pipewire("vorn-two-builds-") as (base, env, servers):
        try:
            helpers.append(subprocess.Popen(["pacat", "--latency-msec=10", "/dev/zero"], env=env, stdout=QUIET, stderr=QUIET))
            time.sleep(2)
            for i, program in enumerate(programs):
                d = f"{base}/keyer{i}"
                os.makedirs(d)
                open(d + "/VORN40E.CFG", "w").write(config(WPM))
                device = f"/dev/ttyVT{os.getpid()}x{i}"
                e = dict(env, LD_PRELOAD=standin, VORN_STANDIN_DEVICE=device, VORN_STANDIN_TRACE=d + "/trace",
                         VORN_COM2=device, VORN_SIDETONE="sound", TERM="xterm-256color", HOME=d,
                         DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + d + "/no-system-bus")
                pid, fd = pty.fork()
                if pid == 0:
                    os.chdir(d)
                    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                    os.execve(program, [program], e)
                os.set_blocking(fd, False)
                keyers.append((program, pid, fd))

            def drain():
                for _, _, fd in keyers:
                    try:
                        while os.read(fd, 65536):
                            pass
                    except OSError:
                        pass

            until = time.time() + 4
            while time.time() < until:
                drain()
                time.sleep(0.1)
            for _, _, fd in keyers:
                os.write(fd, TEXT.encode())
            time.sleep(1.5)
            server_before = sum(sum(cpu_ns(s.pid).values()) for s in servers)
            before = [cpu_ns(pid) for _, pid, _ in keyers]
            t0 = time.time()
            while time.time() - t0 < span:
                drain()
                time.sleep(0.2)
            after = [cpu_ns(pid) for _, pid, _ in keyers]
            t1 = time.time()
            server_after = sum(sum(cpu_ns(s.pid).values()) for s in servers)
            percent = lambda ns: ns / 1e7 / (t1 - t0)
            print(f"server {percent(server_after - server_before):.2f} %")
            for (program, pid, _), b, a in zip(keyers, before, after):
                threads = sorted(((percent(a[t] - b.get(t, 0)), t) for t in a), reverse=True)
                busiest = ", ".join(f"{p:.2f} % [{cores(pid, t)}]" for p, t in threads[:3])
                print(f"{program}: {sum(p for p, _ in threads):.2f} %; busiest threads {busiest}")
        finally:
            for _, pid, _ in keyers:
                os.kill(pid, 15)
            time.sleep(1)
            for p in helpers:
                p.terminate()


if __name__ == "__main__":
    main()
