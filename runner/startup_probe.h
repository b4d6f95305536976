#pragma once
// The start-up probe, for bench_startup: when the environment variable LUMORA_STARTUP_PROBE is set, the program
// prints one line to standard output at two moments of its start, right after the frame was shown:
//   "lumora-probe: home-painted"   the home page painted its first frame
//   "lumora-probe: signed-in"      the tabs page (signed in) painted its first frame
// Without the variable nothing is installed.
class QApplication;

void installStartupProbe(QApplication &app);
