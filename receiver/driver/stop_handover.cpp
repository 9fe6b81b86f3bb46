// SPDX-License-Identifier: MIT
#include "receiver/driver/stop_handover.h"

#include "receiver/driver/keeper.h"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace pembrix {

namespace {

std::atomic<ReceiverKeeper *> handoverKeeper{nullptr};

// Only async-signal-safe calls: the keeper's part is atomics and futexes.
void OnStopSignal(int signal)
{
    const int savedErrno = errno;
    ReceiverKeeper *keeper = handoverKeeper.load(std::memory_order_acquire);
    if (keeper != nullptr)
        keeper->HandOverForStop();

    // Stop as the default action does: with the default in place and the signal let through on
    // this thread, raising it stops the process here until SIGCONT.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    struct sigaction ours {};
    sigaction(signal, &standard, &ours);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);

    // Continued. The handler goes back in place unless the application installed its own
    // meanwhile; the signal mask is restored as the handler returns.
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_DFL)
        sigaction(signal, &ours, nullptr);
    if (keeper != nullptr)
        keeper->ResumeAfterStop();
    errno = savedErrno;
}

} // namespace

void InstallStopHandover(ReceiverKeeper &keeper)
{
    struct sigaction current {};
    if (sigaction(SIGTSTP, nullptr, &current) != 0)
        return;
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == &OnStopSignal)
        return; // installed already
    // The application's own choice (a handler, or ignoring the signal) is left alone.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL)
        return;
    handoverKeeper.store(&keeper, std::memory_order_release);
    struct sigaction ours {};
    ours.sa_handler = &OnStopSignal;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &ours, nullptr);
}

void RemoveStopHandover(ReceiverKeeper &keeper)
{
    struct sigaction current {};
    if (sigaction(SIGTSTP, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == &OnStopSignal) {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        sigaction(SIGTSTP, &standard, nullptr);
    }
    ReceiverKeeper *expected = &keeper;
    handoverKeeper.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

} // namespace pembrix
