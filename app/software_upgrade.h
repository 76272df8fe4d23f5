// Installing an uploaded executable and running it in place of the service.
//
// The configuration tool uploads a new executable to "/tmp/ravix-srv" and asks
// for an upgrade; after the tasks have stopped, the service installs it as
// "/home/root/ravix/bin/ravix-srv" and replaces its process image with it.
// The installation never leaves a half-written executable: the upload is
// copied to a temporary file beside the installed one, synced, made
// executable and renamed over it, so on any failure the old executable stays
// and is run again.
//
// Main thread only, after every task has stopped.
#pragma once

constexpr const char kUploadedExecutablePath[] = "/tmp/ravix-srv";
constexpr const char kInstalledExecutablePath[] = "/home/root/ravix/bin/ravix-srv";

bool UploadedExecutableExists();

// Installs the upload when there is one; true when the new executable is in place.
bool InstallUploadedExecutable();

// Replaces the process image with the installed executable, run without
// arguments; returns only when that failed (logged).
void RunInstalledExecutable();
