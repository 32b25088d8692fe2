#pragma once
// SIGINT, SIGTERM and SIGHUP as requests to end. The handlers go in first thing in main, before
// anything heavy, so no signal meets the process without them. Until a part of the program takes
// the requests, a signal ends the process as it would without a handler (a console command has
// nothing to save). Once taken, the first signal is only recorded and wakes a descriptor the UI
// loop watches, so the orderly shut-down and its saves run; a second signal ends the process at
// once with 128 + its number.

namespace zsys {

// Installs the handlers and makes the request descriptor. Idempotent. Main thread, first thing.
void InstallTerminationHandlers();

// From now on signals are requests (see above). Any thread.
void TakeTerminationRequests();

// Readable once a request arrived; -1 before InstallTerminationHandlers.
int TerminationRequestFd();

// The first signal taken as a request (SIGTERM...), 0 while none came. Empties the descriptor, so
// a caller that watches it hears of the request once.
int TakeTerminationRequest();

// The first signal taken as a request, 0 while none came; leaves the descriptor as it is.
int TerminationRequestSignal();

}  // namespace zsys
