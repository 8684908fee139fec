#include "runresult.h"

QString runProblemText(const RunResult& run, uint64_t wordLimit)
{
    if (run.complete())
        return QString();
    if (run.refused)
        return QString("Run refused: %1 words exceed the limit of %2 words.").arg(run.wanted).arg(wordLimit);
    if (!run.linkHealthy && run.deviceMissing)
        return QString("Run failed: the sensor is missing (%1 of %2 words received).")
            .arg(run.received)
            .arg(run.wanted);
    if (!run.linkHealthy)
        return QString("Run failed: the link to the sensor is blocked (%1 of %2 words received).")
            .arg(run.received)
            .arg(run.wanted);
    return QString("Run incomplete: %1 of %2 words received.").arg(run.received).arg(run.wanted);
}
