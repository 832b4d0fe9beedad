"""A private PipeWire for the sidetone's scripts: pipewire, pipewire-pulse and WirePlumber in a
runtime folder of their own with a session bus of their own, no devices, and a null sink
(vorn_sink) as the default. Also the CPU figures the scripts read from /proc."""
import contextlib, glob, os, shutil, subprocess, tempfile, time

QUIET = subprocess.DEVNULL


@contextlib.contextmanager
def private_pipewire(prefix):
    """Yields (base, env, servers): a scratch folder removed on leaving, the environment that
    reaches the private server, and the server processes (pipewire, pipewire-pulse,
    wireplumber), stopped on leaving."""
    base = tempfile.mkdtemp(prefix=prefix)
    run, home = base + "/run", base + "/home"
    wp = home + "/config/wireplumber"
    for d in (run, wp + "/main.lua.d", wp + "/bluetooth.lua.d"):
        os.makedirs(d)
    os.chmod(run, 0o700)
    open(wp + "/main.lua.d/51-vorn-no-devices.lua", "w").write(
        "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n")
    open(wp + "/bluetooth.lua.d/51-vorn-no-devices.lua", "w").write("bluez_monitor.enabled = false\n")
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=home + "/config",
               PULSE_SERVER="unix:" + run + "/pulse/native",
               DBUS_SESSION_BUS_ADDRESS="unix:path=" + run + "/bus")
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + run + "/bus"],
                           env=env, stdout=QUIET, stderr=QUIET)
    time.sleep(0.5)
    servers = [subprocess.Popen([p], env=env, stdout=QUIET, stderr=QUIET)
               for p in ("pipewire", "pipewire-pulse", "wireplumber")]
    try:
        for _ in range(100):
            if subprocess.call(["pactl", "info"], env=env, stdout=QUIET, stderr=QUIET) == 0:
                break
            time.sleep(0.05)
        subprocess.call(["pactl", "load-module", "module-null-sink", "sink_name=vorn_sink"], env=env, stdout=QUIET)
        subprocess.call(["pactl", "set-default-sink", "vorn_sink"], env=env)
        yield base, env, servers
    finally:
        for p in reversed(servers + [bus]):
            p.terminate()
        for p in servers + [bus]:
            p.wait()
        shutil.rmtree(base, ignore_errors=True)


def schedstats(pid):
    """Each thread's (CPU ns, times run) from /proc/<pid>/task/*/schedstat."""
    out = {}
    for t in glob.glob(f"/proc/{pid}/task/*"):
        try:
            fields = open(t + "/schedstat").read().split()
            out[t.rsplit("/", 1)[1]] = (int(fields[0]), int(fields[2]))
        except OSError:
            pass
    return out


def cpu_ns(pid):
    return {tid: ns for tid, (ns, _) in schedstats(pid).items()}
