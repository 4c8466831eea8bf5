#pragma once

// Runs the event loop until what is due now has run: every timer already due (a
// stale slice of work, a queued call) fires before a zero timer started after it. A test
// checks that nothing happened after this, not after a sleep that a busy machine outlasts.

#include <QTest>
#include <QTimer>

inline bool runEventLoopTurns(int turns = 2)
{
    for (int turn = 0; turn < turns; ++turn) {
        bool reached = false;
        QTimer::singleShot(0, [&reached] { reached = true; });
        if (!QTest::qWaitFor([&reached] { return reached; }, 60'000))
            return false;
    }
    return true;
}
