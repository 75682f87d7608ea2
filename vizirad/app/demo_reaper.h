#pragma once
// The demonstration's own processes: every program it or Vizirad starts
// (the watchdog, the fan utility, the translation editor, a Vizirad the
// watchdog restarts) becomes its child however it was started, even
// detached, and ends with it.
//
//   AdoptDescendants();   // at the start, before any program is started
//   ...
//   EndChildren(10000);   // at the close
#include <sys/types.h>

#include <vector>

namespace vz::demo {

// Makes this process the one that adopts its orphaned descendants (a
// program started detached, whose starter ended). False where the system
// does not allow it.
bool AdoptDescendants();

// The processes whose parent is this process, as the system lists them
// now (ended ones not yet reaped included).
std::vector<pid_t> Children();

// Asks every child to end (SIGTERM), as often as new ones come (a child
// that starts another before it ends), reaps them, and ends by SIGKILL
// those still there `graceMs` after they were asked. Returns when no child
// is left, or some seconds after `graceMs` at most; the number of
// children ended.
int EndChildren(int graceMs);

} // namespace vz::demo
