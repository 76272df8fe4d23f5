// The request to give the modem the configured APN again.
//
// One process-wide word, 1 at start so that the cell connection task sets the
// APN once on its first pass. The configuration protocol calls
// RequestApnUpdate after it has saved cellular settings with a new APN; the
// cell connection task takes the request with an atomic exchange before it
// changes anything, so a request made while it works is kept for its next
// pass. Safe from any thread.
#pragma once

void RequestApnUpdate();

// Clears the request and tells whether it was set.
bool TakeApnUpdateRequest();
