// Signal handling of the service.
//
// SIGINT and SIGTERM stop the service; SIGHUP, SIGUSR1, SIGUSR2 and SIGPIPE
// are logged and otherwise ignored, so a write to a closed socket or pipe
// fails with EPIPE instead of ending the process. Other signals keep their
// default actions.
//
// A handler may interrupt a thread that holds the log's lock, so it never
// logs. It calls the registered stop callback (SIGINT, SIGTERM) and writes
// the signal number into a pipe; a small watcher thread reads the pipe and
// logs the line ("Terminate Signal Catched", ...). The handlers stay
// installed after each delivery. The signals are caught rather than ignored
// and none is blocked, so every program the service starts begins with the
// default dispositions and an empty signal mask.
//
// Thread safety: SetupSignals and StopSignalWatcher are called by the main
// thread. SetStopRequestCallback may be called at any time. The callback runs
// inside the signal handler: it must be async-signal-safe (one atomic store,
// such as setting the application's stop request).
#pragma once

using StopRequestCallback = void (*)();

// The callback run by SIGINT and SIGTERM; nullptr for none.
void SetStopRequestCallback(StopRequestCallback callback);

// Logs "Setup Signals", installs the handlers and starts the watcher thread.
// Calling it again restarts a stopped watcher.
void SetupSignals();

// Ends the watcher thread (at exit). The handlers stay installed; signals
// arriving later still run the stop callback but are no longer logged.
void StopSignalWatcher();

// The log line of a delivered signal.
const char* SignalLogText(int signal_number);
