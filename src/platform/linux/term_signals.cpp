// Signals. Every signal whose default action would end the program is caught. A request to
// end releases the key in the handler, at once, and sets a flag; the program then saves
// the log and leaves as for SIGTERM at its next poll. A fault releases the key, gives the
// terminal back its own modes and dies of the signal as it would have. A stop releases the
// key in the handler and the program stops at its next poll, with the terminal given back.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/linux.h"

namespace {

volatile sig_atomic_t shutdownFlag = 0;
volatile sig_atomic_t resizeFlag = 0;
volatile sig_atomic_t stopFlag = 0;
volatile sig_atomic_t continuedFlag = 0;
int wakePipe[2] = {-1, -1};

termios savedModes{};
volatile sig_atomic_t haveSavedModes = 0;
char leaveBytes[256];
size_t leaveLength = 0;

alignas(16) char alternateStack[64 * 1024];

// Requests to end, served like SIGTERM; the real-time signals join them at install.
constexpr int kEndRequests[] = {SIGTERM, SIGINT,    SIGHUP,  SIGUSR1, SIGUSR2,   SIGALRM,
                                SIGVTALRM, SIGPROF, SIGPWR, SIGSTKFLT, SIGIO};
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL,  SIGFPE, SIGABRT,
                           SIGQUIT, SIGSYS, SIGTRAP};
constexpr int kStops[] = {SIGTSTP, SIGTTIN, SIGTTOU};

void wake() {
    int saved = errno;
    if (wakePipe[1] >= 0) {
        ssize_t ignored = write(wakePipe[1], "!", 1);
        (void)ignored;
    }
    errno = saved;
}

// The terminal's own modes and the bytes that leave the full-screen mode, from a handler.
void giveTerminalBack() {
    if (haveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
    if (leaveLength) {
        ssize_t ignored = write(STDOUT_FILENO, leaveBytes, leaveLength);
        (void)ignored;
    }
}

bool inForeground() {
    pid_t owner = tcgetpgrp(STDIN_FILENO);
    return owner < 0 || owner == getpgrp();
}

// Once the program is on its way out, no terminal call may stop it: in the background such
// a call raises SIGTTOU or SIGTTIN, and a program stopped there would never save the log
// nor end. Ignored, they let the call go through (or fail) instead.
void letTerminalCallsThrough() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTTOU, SIGTTIN}) sigaction(sig, &sa, nullptr);
}

void onShutdown(int) {
    int saved = errno;
    hardwareEmergencyRelease();
    letTerminalCallsThrough();
    shutdownFlag = 1;
    wake();
    errno = saved;
}

void onResize(int) {
    resizeFlag = 1;
    wake();
}

// Normally the program stops at its next poll, which gives the terminal back through the
// same routine as the end. In the background a terminal call of the program is what
// raised the signal, and it is retried until the process stops: it stops here, with the
// terminal left to its owner. A second request before the poll came means the program
// is not polling: it stops here too.
void onStop(int sig, siginfo_t* info, void*) {
    int saved = errno;
    bool foreground = inForeground();
    // The kernel raises SIGTTOU and SIGTTIN for a terminal call made from the background.
    // One that arrives once the program is in front again (fg came between the call and the
    // delivery) is stale: the call is made again and goes through, and stopping now would
    // leave the operator typing into a stopped program.
    bool stale = sig != SIGTSTP && info && info->si_code == SI_KERNEL && foreground;
    if (shutdownFlag || stale) {
        errno = saved;
        return;
    }
    hardwareEmergencyRelease();
    if (foreground && !stopFlag) {
        stopFlag = 1;
        wake();
    } else {
        if (foreground) giveTerminalBack();
        stopFlag = 0;
        raise(SIGSTOP);
    }
    errno = saved;
}

void onContinue(int) {
    continuedFlag = 1;
    wake();
}

void onFatal(int sig) {
    hardwareEmergencyRelease();
    giveTerminalBack();
    signal(sig, SIG_DFL);
    raise(sig);
}

// The kernel's SIGXCPU for the bound RealtimeKit asks for on a real-time thread's run
// without sleeping: the thread goes on at ordinary priority. One sent by a process, or the
// CPU-time limit of a thread that is not real-time, is a fault.
void onCpuLimit(int sig, siginfo_t* info, void*) {
    const bool fromKernel = info && info->si_code == SI_KERNEL;
    if (!fromKernel || !realtimeGiveUp()) onFatal(sig);
}

void handle(int sig, void (*handler)(int), int flags, const sigset_t* mask = nullptr) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    if (mask)
        sa.sa_mask = *mask;
    else
        sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
}

// The signals that come from outside; a fault belongs to the thread that caused it.
sigset_t asynchronousSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndRequests) sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
    for (int sig : kStops) sigaddset(&set, sig);
    for (int sig : {SIGCONT, SIGWINCH, SIGQUIT}) sigaddset(&set, sig);
    return set;
}

} // namespace

void signalsInstall() {
    if (wakePipe[0] < 0 && pipe(wakePipe) == 0) {
        for (int fd : wakePipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    stack_t ss{};
    ss.ss_sp = alternateStack;
    ss.ss_size = sizeof alternateStack;
    sigaltstack(&ss, nullptr);

    // One request to end at a time: a second one waits until the first handler is done.
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : kEndRequests) sigaddset(&ending, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&ending, sig);
    for (int sig : kEndRequests) handle(sig, onShutdown, SA_RESTART, &ending);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) handle(sig, onShutdown, SA_RESTART, &ending);

    sigset_t stopping;
    sigemptyset(&stopping);
    for (int sig : kStops) sigaddset(&stopping, sig);
    for (int sig : kStops) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = onStop;
        sa.sa_mask = stopping;
        sa.sa_flags = SA_RESTART | SA_SIGINFO;
        sigaction(sig, &sa, nullptr);
    }
    handle(SIGCONT, onContinue, SA_RESTART);
    handle(SIGWINCH, onResize, SA_RESTART);

    // A write to a closed pipe or socket fails with EPIPE and is handled where it is made.
    // A write beyond the file-size limit fails with EFBIG, and the log is saved elsewhere
    // as from a full disk.
    handle(SIGPIPE, SIG_IGN, 0);
    handle(SIGXFSZ, SIG_IGN, 0);
    for (int sig : kFaults) handle(sig, onFatal, SA_ONSTACK | SA_RESETHAND | SA_NODEFER);
    struct sigaction cpu;
    std::memset(&cpu, 0, sizeof cpu);
    cpu.sa_sigaction = onCpuLimit;
    sigemptyset(&cpu.sa_mask);
    cpu.sa_flags = SA_ONSTACK | SA_RESTART | SA_SIGINFO;
    sigaction(SIGXCPU, &cpu, nullptr);
}

void signalsWithheld(void (*run)()) {
    sigset_t set = asynchronousSignals(), old;
    pthread_sigmask(SIG_BLOCK, &set, &old);
    run();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void signalsRememberTerminal(const termios& original, const std::string& leaveSequence) {
    savedModes = original;
    haveSavedModes = 1;
    leaveLength = std::min(leaveSequence.size(), sizeof leaveBytes);
    std::memcpy(leaveBytes, leaveSequence.data(), leaveLength);
}

bool signalsShutdown() {
    return shutdownFlag != 0;
}

bool signalsKeyingBarred() {
    return shutdownFlag || stopFlag;
}

bool signalsTakeStop() {
    if (!stopFlag) return false;
    stopFlag = 0;
    return true;
}

bool signalsTakeContinued() {
    if (!continuedFlag) return false;
    continuedFlag = 0;
    return true;
}

bool signalsInForeground() {
    return inForeground();
}

void signalsStopUntilForeground() {
    do {
        raise(SIGSTOP);
    } while (!inForeground() && !shutdownFlag);
}

bool signalsTakeResize() {
    if (!resizeFlag) return false;
    resizeFlag = 0;
    return true;
}

void signalsWake() {
    wake();
}

int signalsWakeFd() {
    return wakePipe[0];
}

void signalsDrainWake() {
    char buf[64];
    while (wakePipe[0] >= 0 && read(wakePipe[0], buf, sizeof buf) > 0) {
    }
}
