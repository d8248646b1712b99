#pragma once

#include <QString>

namespace sonarglow::test {

// What a test needs of the headless harness. In CI a missing display or audio server is a failure;
// elsewhere the test may skip with a clear message. Each returns an empty string when the need is met,
// otherwise the reason it is not.
QString displayProblem();
QString audioServerProblem();
// For tests that run a PulseAudio server of their own.
QString privateAudioServerProblem();
bool runningInCi();

} // namespace sonarglow::test

// Use at the top of a test function: fails in CI, skips elsewhere.
#define SONARGLOW_REQUIRE(problem)                                                  \
    do {                                                                            \
        const QString why_ = (problem);                                             \
        if (!why_.isEmpty()) {                                                      \
            if (sonarglow::test::runningInCi())                                     \
                QFAIL(qPrintable(why_));                                            \
            QSKIP(qPrintable(why_));                                                \
        }                                                                           \
    } while (false)
