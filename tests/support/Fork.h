#pragma once

#include <sys/types.h>

// The two ways tests and benchmarks fork. A child of a process that runs more than one thread may
// call only async-signal-safe functions until it execs: another thread may have held a lock at the
// moment of the fork (the allocator's, a sanitizer's, a stream's) that nobody in the child will
// ever release. So a child that runs our code is forked only while the process has a single
// thread; a child that only execs another program may be forked at any time.
namespace testing_support {

// The number of threads this process runs now (the entries of /proc/self/task); -1 when it cannot
// be read.
int threadCount();

// Forks a child that may run any code, as fork() does, while this process runs a single thread (a
// thread just joined may take a moment to leave the count: it waits for that, up to kPatience).
// With more threads (or a count it cannot read) it forks nothing: it writes why to standard error,
// naming the rule, and aborts the program, so a test that breaks the rule fails in every build.
// Fork before starting threads, or exec a program (posix_spawn, forkToExec) instead.
pid_t forkSingleThreaded();

// Forks a child that calls only async-signal-safe functions (open, dup2, prctl, ...) and then
// execs or _exits; allowed however many threads the process runs. Answers what fork() answers.
pid_t forkToExec();

}  // namespace testing_support
