#pragma once

#include <array>
#include <csignal>

// The closing signals at their default handling while a test lives: a runner started in the
// background ignores SIGINT, and the program leaves an ignored signal ignored.
class SignalDefaults {
public:
    static constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
    SignalDefaults() {
        for (size_t i = 0; i < kSignals.size(); ++i) {
            struct sigaction plain {};
            plain.sa_handler = SIG_DFL;
            sigaction(kSignals[i], &plain, &m_Earlier[i]);
        }
    }
    ~SignalDefaults() {
        for (size_t i = 0; i < kSignals.size(); ++i)
            sigaction(kSignals[i], &m_Earlier[i], nullptr);
    }
    SignalDefaults(const SignalDefaults&) = delete;
    SignalDefaults& operator=(const SignalDefaults&) = delete;

private:
    std::array<struct sigaction, kSignals.size()> m_Earlier{};
};
