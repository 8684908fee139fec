// A named pipe for the tests of paths that must never be opened: opening
// one for reading waits until another process opens it for writing.
#pragma once

#include <QString>

// Creates a named pipe at path; false where the system has none (the
// caller skips) or it cannot be made.
bool makeNamedPipe(const QString& path);

// Leaves a socket file at path (bound, then closed): a file that is not a
// regular one, made in the test's own folder, where a test would otherwise
// name a device of the machine. False where it cannot be made.
bool makeSocketFile(const QString& path);
