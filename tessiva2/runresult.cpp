/*
 * Copies how a run's link operation went into its RunResult, and turns a RunResult into the one
 * line the window shows for a run without its data.
 */
#include "runresult.h"

#include "linkoperation.h"

void RunResult::noteLink(const LinkOperation& op)
{
    const UsbLink& link = op.usbLink();
    // Each call overwrites the earlier state, so the last call made describes the run.
    linkHealthy = link.isOk();
    deviceMissing = link.deviceMissing();
    inStep = op.inStep();
    cause = op.cause();
}

void RunResult::endOperation(LinkOperation& op)
{
    // Finishing comes first, so that input left over at the end is already counted in inStep.
    op.finish();
    noteLink(op);
}

QString runProblemText(const RunResult& run, uint64_t wordLimit)
{
    if (run.complete())
        return QString();
    if (run.refused)
        return QString("Run refused: %1 words exceed the limit of %2 words.").arg(run.wanted).arg(wordLimit);
    // A missing sensor is named before a blocked link. For example, a healthy link that started
    // the run and got 100 of 515 words gives the incomplete line below.
    if (!run.linkHealthy && run.deviceMissing)
        return QString("Run failed: the sensor is missing (%1 of %2 words received).")
            .arg(run.received)
            .arg(run.wanted);
    if (!run.linkHealthy)
        return QString("Run failed: the link to the sensor is blocked (%1 of %2 words received).")
            .arg(run.received)
            .arg(run.wanted);
    if (run.wordsMissing())
        return QString("Run incomplete: %1 of %2 words received.").arg(run.received).arg(run.wanted);
    // Not started, or its answers out of step: the operation names why.
    return QString("Run failed: %1 (%2 of %3 words received).")
        .arg(QString::fromStdString(run.cause))
        .arg(run.received)
        .arg(run.wanted);
}
