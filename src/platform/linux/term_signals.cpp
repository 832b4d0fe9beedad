// Signals. Shutdown and resize only set flags (and wake a waiting poll through a pipe); the
// program serves them at its next poll. A fatal signal releases the key, gives the terminal
// back its own modes and then dies of the signal as it would have.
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
int wakePipe[2] = {-1, -1};

termios savedModes{};
volatile sig_atomic_t haveSavedModes = 0;
char leaveBytes[256];
size_t leaveLength = 0;

alignas(16) char alternateStack[64 * 1024];

void wake() {
    int saved = errno;
    if (wakePipe[1] >= 0) {
        ssize_t ignored = write(wakePipe[1], "!", 1);
        (void)ignored;
    }
    errno = saved;
}

void onShutdown(int) {
    shutdownFlag = 1;
    wake();
}

void onResize(int) {
    resizeFlag = 1;
    wake();
}

void onFatal(int sig) {
    hardwareEmergencyRelease();
    if (haveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
    if (leaveLength) {
        ssize_t ignored = write(STDOUT_FILENO, leaveBytes, leaveLength);
        (void)ignored;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void handle(int sig, void (*handler)(int), int flags) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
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

    // SIGINT cannot come from the keyboard in raw mode; sent by kill it ends the program
    // as cleanly as SIGTERM does.
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        handle(sig, onShutdown, SA_RESTART);
    handle(SIGWINCH, onResize, SA_RESTART);
    handle(SIGPIPE, SIG_IGN, 0);
    for (int sig :
         {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGQUIT, SIGSYS, SIGTRAP, SIGXCPU, SIGXFSZ})
        handle(sig, onFatal, SA_ONSTACK | SA_RESETHAND | SA_NODEFER);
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

bool signalsTakeResize() {
    if (!resizeFlag) return false;
    resizeFlag = 0;
    return true;
}

int signalsWakeFd() {
    return wakePipe[0];
}

void signalsDrainWake() {
    char buf[64];
    while (wakePipe[0] >= 0 && read(wakePipe[0], buf, sizeof buf) > 0) {
    }
}
