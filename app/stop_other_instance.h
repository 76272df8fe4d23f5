// The "s" mode of the command line: stop the running copy of the service.
//
// Only a process that runs this service's own executable under the same
// device root counts as a copy, so a test root or a demo never stops a
// service that runs for another root, and no unrelated process that happens
// to share the name is signalled. A zombie counts as gone.
#pragma once

// Sends SIGTERM to every running copy in turn and waits up to 30 s for each
// to end; returns the process exit status (0, or 1 when a signal could not be
// sent).
int StopOtherInstance();
