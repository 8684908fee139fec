// The most memory a process held at once, for the tests of reads that must
// stay within their bound whatever the size of the file: a file read whole
// shows as a peak of its size. No timing is involved.
#pragma once

#include <QtGlobal>

enum class PeakOf {
    ThisProcess,
    // The largest of the child processes this one has waited for (a
    // program run through programrun.h).
    Children,
};

// The peak resident memory in bytes; -1 where the system does not say
// (the caller then skips that check).
qint64 peakMemoryBytes(PeakOf which);
