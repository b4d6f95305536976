#pragma once
// The process's heap (glibc): one arena for all threads, and the free pages the start leaves behind handed back to
// the system once the first screen has settled. Elsewhere than glibc both do nothing.
namespace qx_memory {

// One arena for every thread. glibc otherwise gives each thread that allocates an arena of its own, and an idle
// client's network, D-Bus and pool threads kept a few hundred KB each in theirs. Call first thing in main(), before
// any thread starts.
void useOneArena();

// Hands the heap's free pages back to the system once `delayMs` have passed without another call (each call starts
// the wait again). Needs a running QCoreApplication.
void trimWhenSettled(int delayMs = 5000);

} // namespace qx_memory
