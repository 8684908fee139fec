// Ending the process from inside a window's constructor (Tessiva's batch
// mode, or "No" to the missing-device question), where no event loop runs
// yet.
#pragma once

// Flushes the standard streams and ends the process with status. Nothing of
// the window is destroyed, so its destructor does not write the settings.
[[noreturn]] void endProcess(int status);
