/* A recording stand-in for a serial port, loaded with LD_PRELOAD. Opening the chosen path
 * hands back the slave side of a fresh pseudo-terminal (so termios calls work), and the
 * modem-control and break requests on it are emulated and written, each with its
 * CLOCK_MONOTONIC time, to a trace file. It behaves like a UART: DTR and RTS rise on open
 * and fall on the last close when HUPCL is set, and break is cleared on close.
 *
 * Environment:
 *   VORN_STANDIN_DEVICE      the path that opens the stand-in (e.g. /dev/ttyS1)
 *   VORN_STANDIN_TRACE       the trace file, appended to; one line per event (the file
 *                            ends in NUL bytes while the program runs):
 *                              <nanoseconds> <OPEN|CLOSE|BREAK|DTR|RTS|FAIL> <0|1>
 *   VORN_STANDIN_FAIL_AFTER  after this many line changes every further request fails
 *                            with EIO, as a USB adapter that was pulled out
 *   VORN_STANDIN_CALL_US     every line request sleeps this many microseconds (and as
 *                            long again as the machine takes to wake it), and the line
 *                            changes (and is recorded) as the call ends, as on a USB
 *                            adapter whose control transfer must complete: "1000" steady,
 *                            "1000:500" uniformly within 500 us either side
 *   VORN_STANDIN_HUPCL       0: the port comes without HUPCL, as another program (or
 *                            stty -hupcl) left it
 *
 * A program killed outright never closes the device itself: the kernel does, and the UART
 * then drops its lines as HUPCL says. A watcher process, forked at open, holds the master
 * side and writes that last close to the trace when the program did not.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <linux/magic.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { LINE_BREAK, LINE_DTR, LINE_RTS, LINE_COUNT };
static const char* const line_names[LINE_COUNT] = {"BREAK", "DTR", "RTS"};

/* Recursive: the program's signal handlers release the key through ioctl, and a signal may
 * come while the same thread is inside one of these calls. */
static pthread_mutex_t lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
static int slave_fd = -1;
static int master_fd = -1;
static int lines[LINE_COUNT];
/* What the watcher of one opening needs to know of the program: the lines as they stand,
 * and whether the program closed the device itself. Shared across the fork. */
struct shared_state {
    volatile int lines[LINE_COUNT];
    volatile int closed;
};
static struct shared_state* shared;
static long changes;
static int failing;

static int (*real_open)(const char*, int, ...);
static int (*real_openat)(int, const char*, int, ...);
static int (*real_close)(int);
static int (*real_ioctl)(int, unsigned long, ...);
static FILE* (*real_fopen)(const char*, const char*);
static int (*real_tcsendbreak)(int, int);

static void resolve(void) {
    if (real_open) return;
    real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    real_openat = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
    real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    real_fopen = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
    real_tcsendbreak = (int (*)(int, int))dlsym(RTLD_NEXT, "tcsendbreak");
}

/* The time a slow line request takes, drawn afresh for every call (xorshift, fixed seed,
 * so runs are alike). */
static long call_ns(void) {
    static int parsed;
    static long mean_ns, jitter_ns;
    static unsigned long long seed = 0x9E3779B97F4A7C15ULL;
    if (!parsed) {
        parsed = 1;
        const char* callUs = getenv("VORN_STANDIN_CALL_US");
        if (callUs && *callUs) {
            char* end = NULL;
            mean_ns = strtol(callUs, &end, 10) * 1000L;
            if (end && *end == ':') jitter_ns = strtol(end + 1, NULL, 10) * 1000L;
        }
    }
    if (jitter_ns <= 0) return mean_ns;
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return mean_ns - jitter_ns + (long)(seed % (unsigned long long)(2 * jitter_ns + 1));
}

static long long ns_now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/* Blocks like a control transfer: the caller sleeps until the transfer completes, and wakes
 * as late as this machine wakes a sleeping thread, as it does on a real USB adapter. */
static void slow_call(long long since) {
    long ns = call_ns();
    if (ns <= 0) return;
    long long end = since + ns;
    struct timespec ts = {(time_t)(end / 1000000000LL), (long)(end % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, NULL) == EINTR) {
    }
}

static int is_device(const char* path) {
    const char* device = getenv("VORN_STANDIN_DEVICE");
    return device && *device && path && strcmp(path, device) == 0;
}

/* The trace is written into a shared mapping of the file: recording an event costs no
 * system call, so it does not stretch the times it records. Readers see the text at once;
 * the unused tail reads as NUL bytes until the file is cut to length at exit. */
enum { TRACE_ROOM = 8 << 20 };
static int trace_fd = -1;
static char* trace_map;
static size_t trace_len, trace_cap;

static void trace_open(void) {
    const char* path = getenv("VORN_STANDIN_TRACE");
    if (!path || !*path) return;
    trace_fd = real_open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (trace_fd < 0) return;
    struct stat sb;
    if (fstat(trace_fd, &sb) != 0) return;
    trace_len = (size_t)sb.st_size;
    trace_cap = trace_len + TRACE_ROOM;
    /* Blocks allocated now, and the pages mapped in below: the first events cost no more. */
    if (posix_fallocate(trace_fd, (off_t)trace_len, TRACE_ROOM) != 0) return;
    void* map = mmap(NULL, trace_cap, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, trace_fd, 0);
    trace_map = map == MAP_FAILED ? NULL : (char*)map;
    /* The first write to the mapping updates the file's times, which may wait on the
     * journal for milliseconds: it is done here, not at the first event. */
    if (trace_map) trace_map[trace_len] = 0;
    /* A shared mapping is populated read-only: each page's first write would fault inside a
     * line call, after the edge's time is taken but before the call returns, and a program
     * that judges its edges by the call's return would see the port as slow. Where the trace
     * lives in memory (tmpfs: no writeback makes a page read-only again) the pages are made
     * writable now; on a disk that would write the whole room out, so it is left. */
    struct statfs fs;
    if (trace_map && fstatfs(trace_fd, &fs) == 0 && fs.f_type == TMPFS_MAGIC)
        madvise(trace_map, trace_cap, MADV_POPULATE_WRITE);
}

static void trace(const char* what, int value) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    if (!trace_map || trace_cap - trace_len < 96) return;
    int n = snprintf(trace_map + trace_len, 96, "%lld %s %d\n",
                     (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec, what, value);
    if (n > 0) trace_len += (size_t)n;
}

static void trace_finish(void) {
    if (trace_fd < 0) return;
    if (trace_map) munmap(trace_map, trace_cap);
    if (ftruncate(trace_fd, (off_t)trace_len) != 0) { /* the NUL tail stays readable */
    }
    real_close(trace_fd);
    trace_fd = -1;
    trace_map = NULL;
}

static void change_line(int line, int on) {
    on = on ? 1 : 0;
    if (lines[line] == on) return;
    lines[line] = on;
    if (shared) shared->lines[line] = on;
    ++changes;
    trace(line_names[line], on);
}

/* How many line changes the device takes before it "goes" (-1: it stays). Read once: a walk
 * through the environment in every call, before the call's time is taken, would stretch the
 * times it records, the more so after a long sleep has left the environment out of cache. */
static long fail_after(void) {
    static int read_once;
    static long after = -1;
    if (!read_once) {
        read_once = 1;
        const char* limit = getenv("VORN_STANDIN_FAIL_AFTER");
        if (limit && *limit) after = atol(limit);
    }
    return after;
}

/* A requested change of one line; 0 when done, -1 with EIO once the device has "gone". */
static int set_line(int line, int on) {
    if (failing) {
        errno = EIO;
        return -1;
    }
    const long limit = fail_after();
    if (limit >= 0 && changes >= limit) {
        failing = 1;
        trace("FAIL", 1);
        errno = EIO;
        return -1;
    }
    change_line(line, on);
    return 0;
}

static void trace_at_end(const char* what, int value) {
    /* The watcher's copy of trace_len is stale: the text ends at the first NUL. */
    size_t end = strnlen(trace_map, trace_cap);
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    char line[96];
    int n = snprintf(line, sizeof line, "%lld %s %d\n",
                     (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec, what, value);
    if (n <= 0 || trace_cap - end < (size_t)n + 1) return;
    memcpy(trace_map + end, line, (size_t)n);
    trace_len = end + (size_t)n;
}

static void watch_last_close(int master) {
    for (int fd = 0; fd < 1024; ++fd)
        if (fd != master && fd != trace_fd) real_close(fd);
    signal(SIGHUP, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);
    struct pollfd p = {master, POLLHUP, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    if (shared->closed || !trace_map) _exit(0);
    struct termios t;
    int hangup = tcgetattr(master, &t) != 0 || (t.c_cflag & HUPCL);
    for (int line = 0; line < LINE_COUNT; ++line) {
        int drops = line == LINE_BREAK || hangup;
        if (shared->lines[line] && drops) trace_at_end(line_names[line], 0);
    }
    trace_at_end("CLOSE", 0);
    if (ftruncate(trace_fd, (off_t)trace_len) != 0) _exit(1);
    _exit(0);
}

static void start_watcher(void) {
    void* page =
        mmap(NULL, sizeof *shared, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    shared = (struct shared_state*)page;
    if (fork() == 0) watch_last_close(master_fd);
}

static int open_device(int flags) {
    pthread_mutex_lock(&lock);
    int fd = -1;
    if (slave_fd >= 0) {
        errno = EBUSY;
        goto done;
    }
    if (trace_fd < 0) trace_open();
    master_fd = real_open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_fd < 0 || grantpt(master_fd) != 0 || unlockpt(master_fd) != 0) goto done;
    char name[64];
    if (ptsname_r(master_fd, name, sizeof name) != 0) goto done;
    fd = real_open(name, (flags & ~(O_CREAT | O_TRUNC | O_EXCL)) | O_NOCTTY);
    if (fd < 0) goto done;
    slave_fd = fd;
    /* A pty starts without HUPCL; a serial port has it set, unless cleared before. */
    struct termios t;
    const char* hupcl = getenv("VORN_STANDIN_HUPCL");
    if (tcgetattr(fd, &t) == 0) {
        if (hupcl && strcmp(hupcl, "0") == 0)
            t.c_cflag &= ~(tcflag_t)HUPCL;
        else
            t.c_cflag |= HUPCL;
        tcsetattr(fd, TCSANOW, &t);
    }
    trace("OPEN", 1);
    for (int i = 0; i < LINE_COUNT; ++i) lines[i] = 0;
    start_watcher();
    change_line(LINE_DTR, 1);
    change_line(LINE_RTS, 1);
done:
    if (fd < 0 && master_fd >= 0) {
        int saved = errno;
        real_close(master_fd);
        master_fd = -1;
        errno = saved;
    }
    pthread_mutex_unlock(&lock);
    return fd;
}

static void close_device(void) {
    struct termios t;
    int hangup = tcgetattr(slave_fd, &t) != 0 || (t.c_cflag & HUPCL);
    if (hangup) {
        change_line(LINE_DTR, 0);
        change_line(LINE_RTS, 0);
    }
    change_line(LINE_BREAK, 0);
    trace("CLOSE", 0);
    if (shared) {
        shared->closed = 1;
        munmap((void*)shared, sizeof *shared);
        shared = NULL;
    }
    real_close(slave_fd);
    real_close(master_fd);
    slave_fd = master_fd = -1;
}

static mode_t mode_of(int flags, va_list ap) {
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char* path, int flags, ...) {
    resolve();
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_of(flags, ap);
    va_end(ap);
    if (is_device(path)) return open_device(flags);
    return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    resolve();
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_of(flags, ap);
    va_end(ap);
    if (is_device(path)) return open_device(flags);
    return real_open(path, flags | O_LARGEFILE, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    resolve();
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_of(flags, ap);
    va_end(ap);
    if (is_device(path)) return open_device(flags);
    return real_openat(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    resolve();
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_of(flags, ap);
    va_end(ap);
    if (is_device(path)) return open_device(flags);
    return real_openat(dirfd, path, flags | O_LARGEFILE, mode);
}

int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open64(path, flags); }
int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
int __openat64_2(int dirfd, const char* path, int flags) {
    return openat64(dirfd, path, flags);
}

FILE* fopen(const char* path, const char* mode) {
    resolve();
    if (!is_device(path)) return real_fopen(path, mode);
    int fd = open_device(strchr(mode, '+') || strchr(mode, 'w') ? O_RDWR : O_RDONLY);
    return fd < 0 ? NULL : fdopen(fd, mode);
}
FILE* fopen64(const char* path, const char* mode) { return fopen(path, mode); }

int close(int fd) {
    resolve();
    pthread_mutex_lock(&lock);
    int ours = fd >= 0 && fd == slave_fd;
    if (ours) close_device();
    pthread_mutex_unlock(&lock);
    return ours ? 0 : real_close(fd);
}

int ioctl(int fd, unsigned long request, ...) {
    long long called = ns_now();
    resolve();
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    pthread_mutex_lock(&lock);
    if (fd < 0 || fd != slave_fd) {
        pthread_mutex_unlock(&lock);
        return real_ioctl(fd, request, arg);
    }
    int result = 0;
    int setting = request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
    int bits = setting && arg ? *(int*)arg : 0;
    if (setting || request == TIOCSBRK || request == TIOCCBRK) slow_call(called);
    switch (request) {
    case TIOCMGET:
        if (failing) {
            errno = EIO;
            result = -1;
        } else {
            *(int*)arg = (lines[LINE_DTR] ? TIOCM_DTR : 0) | (lines[LINE_RTS] ? TIOCM_RTS : 0);
        }
        break;
    case TIOCMSET:
        result = set_line(LINE_DTR, bits & TIOCM_DTR);
        if (result == 0) result = set_line(LINE_RTS, bits & TIOCM_RTS);
        break;
    case TIOCMBIS:
    case TIOCMBIC: {
        int on = request == TIOCMBIS;
        if (bits & TIOCM_DTR) result = set_line(LINE_DTR, on);
        if (result == 0 && (bits & TIOCM_RTS)) result = set_line(LINE_RTS, on);
        break;
    }
    case TIOCSBRK: result = set_line(LINE_BREAK, 1); break;
    case TIOCCBRK: result = set_line(LINE_BREAK, 0); break;
    default:
        pthread_mutex_unlock(&lock);
        return real_ioctl(fd, request, arg);
    }
    pthread_mutex_unlock(&lock);
    return result;
}

/* glibc's tcsendbreak reaches the kernel without passing through ioctl above. */
int tcsendbreak(int fd, int duration) {
    resolve();
    pthread_mutex_lock(&lock);
    if (fd < 0 || fd != slave_fd) {
        pthread_mutex_unlock(&lock);
        return real_tcsendbreak(fd, duration);
    }
    int result = set_line(LINE_BREAK, 1);
    pthread_mutex_unlock(&lock);
    if (result != 0) return result;
    struct timespec quarter = {0, 250000000L};
    nanosleep(&quarter, NULL);
    pthread_mutex_lock(&lock);
    result = set_line(LINE_BREAK, 0);
    pthread_mutex_unlock(&lock);
    return result;
}

/* An exit without close: the kernel closes the device, and the UART drops its lines. */
__attribute__((destructor)) static void closed_by_exit(void) {
    pthread_mutex_lock(&lock);
    if (slave_fd >= 0) close_device();
    trace_finish();
    pthread_mutex_unlock(&lock);
}
