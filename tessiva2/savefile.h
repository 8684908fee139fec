// Writing a file whole or not at all: the run data files, the displayed
// totals. A save that fails must never leave a file that looks like data.
#pragma once

#include <functional>

class QFile;
class QString;

// Creates or replaces fileName (text mode gives the platform's line ends)
// and lets write fill it; write returns false when a write failed. Returns
// true only when the file was opened, written, flushed and closed without
// an error. A regular file that was opened but not written whole is
// removed, so a failed save leaves no empty or truncated file behind.
bool writeWholeFile(const QString& fileName, bool text, const std::function<bool(QFile&)>& write);
