/*
 * Reads the Trigger and Acquisition groups of a settings file into RunSettings. Every number is
 * clamped to the range of its window control, so the window and a headless run take the same
 * values from one file.
 */
#include "runsettings.h"

#include <algorithm>
#include <optional>
#include <string>

#include <QSettings>
#include <QVariant>

#include "settingsfile.h"
#include "triggerwords.h"

namespace {

uint32_t limited(qlonglong n, StoredRange range)
{
    // Clamps at 64-bit width: 4294967297 against the divider range {1, 1048576} gives 1048576, not
    // a wrapped 1.
    return uint32_t(std::max<qlonglong>(range.low, std::min<qlonglong>(n, range.high)));
}

// A stored number of the current group, or the fallback where the key is
// missing, limited to the control's range.
uint32_t storedCount(QSettings& settings, const char* key, uint32_t fallback, StoredRange range)
{
    const QVariant value = settings.value(key);
    // A missing key takes the fallback, which is clamped too: HighTime falls back to 0 and ends as
    // 1.
    if (!value.isValid())
        return limited(fallback, range);
    // A value that is no whole number reads as 0 before clamping, so an unreadable WindowCount
    // becomes 1.
    return limited(storedInteger(value).value_or(0), range);
}

}  // namespace

RunSettings readRunSettings(QSettings& settings, uint32_t keptDivider, std::ostream& log)
{
    RunSettings s;
    settings.beginGroup("Trigger");
    // With no Divider key at all, the divider is 1.
    s.divider = limited(1, kStoredRanges.divider);
    const QVariant storedDivider = settings.value("Divider");
    if (storedDivider.isValid()) {
        const std::string text = storedDivider.toString().toStdString();
        const std::optional<uint32_t> divider = parseTriggerDivider(text);
        if (divider) {
            // A parsed 0 is raised to 1 here.
            s.divider = limited(*divider, kStoredRanges.divider);
        } else {
            // The kept divider is taken as given, without clamping, and flagged so the caller
            // knows the stored text was ignored.
            s.divider = keptDivider;
            s.dividerKept = true;
            log << dividerUnreadableLine(text, keptDivider) << std::endl;
        }
    }
    s.highTime = storedCount(settings, "HighTime", 0, kStoredRanges.highTime);
    // Flags that are missing read as false.
    s.extTrig = settings.value("ExtTrig", false).toBool();
    settings.endGroup();

    settings.beginGroup("Acquisition");
    s.windowCount = storedCount(settings, "WindowCount", 0, kStoredRanges.windowCount);
    s.windowLength = storedCount(settings, "WindowLength", 0, kStoredRanges.windowLength);
    s.startDelay = storedCount(settings, "StartDelay", 0, kStoredRanges.startDelay);
    // The input delay is the one number whose fallback is 1.
    s.inputDelay = storedCount(settings, "InternalInputDelay", 1, kStoredRanges.inputDelay);
    s.triggerDelay = storedCount(settings, "InternalTriggerDelay", 0, kStoredRanges.triggerDelay);
    s.syncStart = settings.value("SyncStart", false).toBool();
    s.restartOnTrigger = settings.value("RestartOnTrigger", false).toBool();
    s.readActiveTime = settings.value("ReadActiveTime", false).toBool();
    settings.endGroup();
    return s;
}
