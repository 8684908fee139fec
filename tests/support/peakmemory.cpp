/*
 * Reads the peak resident size from getrusage for this process or for its waited-for children,
 * giving -1 on failure or without Unix calls.
 */
#include "peakmemory.h"

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

qint64 peakMemoryBytes(PeakOf which)
{
#ifdef Q_OS_UNIX
    struct rusage usage {};
    if (getrusage(which == PeakOf::Children ? RUSAGE_CHILDREN : RUSAGE_SELF, &usage) != 0)
        return -1;
#ifdef Q_OS_DARWIN
    // On macOS ru_maxrss is already in bytes.
    return qint64(usage.ru_maxrss);
#else
    // Kilobytes.
    return qint64(usage.ru_maxrss) * 1024;
#endif
#else
    Q_UNUSED(which)
    return -1;
#endif
}
