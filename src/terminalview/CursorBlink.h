#pragma once

namespace zorvik {

// The phases of a focused blinking cursor (main thread, owned by the view).
// A run starts shown at each restart (output, a key, focus, a new shape)
// and alternates every phase; about ten seconds into a run with nothing
// restarting it, the cursor stays shown and wants no more phases, as text
// cursors on the desktop stop blinking after a while without input.
struct CursorBlink {
    static constexpr int phaseMs = 530;
    static constexpr int phasesPerRun = (10000 + phaseMs - 1) / phaseMs;

    bool shown = true;
    int phasesLeft = phasesPerRun;

    // A new run, shown.
    void restart() {
        shown = true;
        phasesLeft = phasesPerRun;
    }
    // Lengthens the current run without changing the phase.
    void extend() { phasesLeft = phasesPerRun; }
    bool running() const { return phasesLeft > 0; }
    // One phase has passed: the cursor flips, or, at the end of the run,
    // stays shown. Returns whether the run goes on.
    bool tick() {
        if (phasesLeft > 0)
            --phasesLeft;
        shown = running() ? !shown : true;
        return running();
    }
};

} // namespace zorvik
