#include "sensorcontrol.h"

#include <algorithm>
#include <ostream>

#include <QSettings>
#include <QString>

#include "clockstatus.h"
#include "filewriter.h"
#include "fpgatarget.h"
#include "linkconstants.h"
#include "linkoperation.h"
#include "runsettings.h"
#include "settingsfile.h"
#include "triggerwords.h"

namespace {

constexpr uint32_t kWriteTimeoutMs = 2000;

constexpr uint32_t kMaxCount = 0x0FFFFFFF;   // window count, length, delay
constexpr uint32_t kMaxDelay = 31;           // internal input and trigger delay
// Bits 0-28 of the window count, length and delay words: the value less its
// offset, below the word's sub-command bits.
constexpr uint32_t kWindowValueMask = 0x1FFFFFFF;

}  // namespace

SensorControl::SensorControl(std::ostream* log)
    : UsbLink(),
      log(log),
      divider(1),
      highTime(1),
      extTrig(false),
      windowCount(0),
      windowLength(0),
      startDelay(0),
      inputDelay(0),
      triggerDelay(0),
      syncStart(false),
      restartOnTrigger(false),
      readActiveTime(false),
      reportedDivider(0)
{
}

bool SensorControl::openDevice()
{
    open(usblink::cameraVendorId, usblink::cameraProductId);
    return status() == 0;
}

bool SensorControl::resetDevice()
{
    reopen();
    resetBoard();
    // Bounded: a board that keeps sending must not hold the program.
    drainInput();
    return status() == 0;
}

bool SensorControl::hasError() const
{
    return status() != 0;
}

uint32_t SensorControl::queryFpgaTimestamp()
{
    LinkOperation op(*this);
    return queryFpgaTimestamp(op);
}

uint32_t SensorControl::queryFpgaTimestamp(LinkOperation& op)
{
    // Through the operation: the link keeps this answer as the one by which
    // it later shows that its answers are back in step.
    uint32_t timestamp = 0;
    if (!op.readTimestamp(timestamp, kWriteTimeoutMs)) {
        *log << "Error receiving data" << std::endl;
        return 0;
    }
    return timestamp;
}

bool SensorControl::queryClockStatus(uint32_t& status, uint32_t& externalKHz, uint32_t& triggerKHz)
{
    LinkOperation op(*this);
    return queryClockStatus(op, status, externalKHz, triggerKHz) && op.finish();
}

bool SensorControl::queryClockStatus(LinkOperation& op, uint32_t& status, uint32_t& externalKHz,
                                     uint32_t& triggerKHz)
{
    ClockStatus answer;
    if (!requestClockStatus(op, answer, *log))
        return false;
    externalKHz = answer.externalKHz;
    status = answer.status;
    triggerKHz = answer.triggerKHz;
    return true;
}

uint64_t SensorControl::wordsPerRun() const
{
    const uint64_t perWindow = readActiveTime ? 513 : 257;
    return uint64_t(windowCount) * perWindow + 1;
}

void SensorControl::configure(uint32_t windowCount, uint32_t windowLength, uint32_t startDelay,
                              uint32_t inputDelay, uint32_t triggerDelay, bool syncStart,
                              bool restartOnTrigger, bool readActiveTime)
{
    LinkOperation op(*this);
    configure(op, windowCount, windowLength, startDelay, inputDelay, triggerDelay, syncStart,
              restartOnTrigger, readActiveTime);
}

void SensorControl::configure(LinkOperation& op, uint32_t windowCount, uint32_t windowLength,
                              uint32_t startDelay, uint32_t inputDelay, uint32_t triggerDelay,
                              bool syncStart, bool restartOnTrigger, bool readActiveTime)
{
    this->windowCount = std::min(windowCount, kMaxCount);
    this->windowLength = std::min(windowLength, kMaxCount);
    this->startDelay = std::min(startDelay, kMaxCount);
    this->inputDelay = std::min(inputDelay, kMaxDelay);
    this->triggerDelay = std::min(triggerDelay, kMaxDelay);
    this->syncStart = syncStart;
    this->restartOnTrigger = restartOnTrigger;
    this->readActiveTime = readActiveTime;

    // A count of 0 (or a length below 2) wraps into bit 28 on purpose: the
    // firmware adds the offset back modulo 2^29 and sees 0.
    op.writeRegister(FpgaTarget::Intensity, 0x40000000 | ((this->windowCount - 1) & kWindowValueMask), kWriteTimeoutMs);
    op.writeRegister(FpgaTarget::Intensity, 0x80000000 | ((this->windowLength - 2) & kWindowValueMask), kWriteTimeoutMs);
    op.writeRegister(FpgaTarget::Intensity, 0xC0000000 | ((this->startDelay - 1) & kWindowValueMask), kWriteTimeoutMs);
    const uint32_t flags = 0x30000000 | this->triggerDelay << 16 | this->inputDelay << 8
                           | uint32_t(this->readActiveTime) << 2 | uint32_t(this->restartOnTrigger) << 1
                           | uint32_t(this->syncStart);
    op.writeRegister(FpgaTarget::Intensity, flags, kWriteTimeoutMs);
}

void SensorControl::setTrigger(bool extTrig, uint32_t divider, uint32_t highTime)
{
    LinkOperation op(*this);
    setTrigger(op, extTrig, divider, highTime);
}

void SensorControl::setTrigger(LinkOperation& op, bool extTrig, uint32_t divider, uint32_t highTime)
{
    if (divider == 0)
        divider = 1;
    reportLimitedDivider(divider, reportedDivider, *log);
    divider = sentTriggerDivider(divider);
    this->divider = divider;
    this->extTrig = extTrig;
    highTime = std::min(highTime, divider - 1);
    this->highTime = highTime;

    // The low and high time words follow when highTime is not 0: it is
    // below the divider now.
    for (uint32_t word : triggerWords(divider, highTime, extTrig))
        op.writeRegister(FpgaTarget::Clock, word, kWriteTimeoutMs);
}

RunResult SensorControl::acquire(std::vector<uint32_t>& data, uint32_t timeoutMs)
{
    LinkOperation op(*this);
    RunResult result = acquire(op, data, timeoutMs);
    result.endOperation(op);
    return result;
}

RunResult SensorControl::acquire(LinkOperation& op, std::vector<uint32_t>& data, uint32_t timeoutMs)
{
    RunResult result;
    const uint64_t n = wordsPerRun();
    result.wanted = n;
    if (n > maxWordsPerRun) {
        // Starting it would make the board send more than can be held; its
        // words would then also wait in the IN endpoint for the next read.
        *log << "Run too large: " << n << " words exceed the limit of " << maxWordsPerRun
             << " words." << std::endl;
        data.clear();
        result.refused = true;
        result.noteLink(op);
        return result;
    }
    data.resize(static_cast<size_t>(n));
    // An operation that failed before sends no start: a short read then
    // says nothing about the run's own words.
    result.started = op.writeRegister(FpgaTarget::Intensity, 0, kWriteTimeoutMs);
    const int64_t got = op.readWords(static_cast<int64_t>(n), data.data(), timeoutMs, false);
    if (got < static_cast<int64_t>(n))
        *log << "Short data received, " << got << " instead of " << n << " words." << std::endl;
    result.received = got > 0 ? uint64_t(got) : 0;
    result.noteLink(op);
    return result;
}

void SensorControl::loadSettings(QSettings& settings)
{
    LinkOperation op(*this);
    loadSettings(op, settings);
}

void SensorControl::loadSettings(LinkOperation& op, QSettings& settings)
{
    const RunSettings s = readRunSettings(settings, kFormDivider, *log);
    setTrigger(op, s.extTrig, s.divider, s.highTime);
    configure(op, s.windowCount, s.windowLength, s.startDelay, s.inputDelay, s.triggerDelay,
              s.syncStart, s.restartOnTrigger, s.readActiveTime);
}

void SensorControl::loadSettings(const QString& fileName)
{
    // A file that cannot be read programs the defaults, as one without the
    // groups does.
    BoundedSettingsFile stored(fileName);
    if (!stored.problem().isEmpty() && !stored.missing())
        *log << "Error: " << stored.problem().toStdString() << std::endl;
    loadSettings(stored.settings());
}

void SensorControl::saveSettings(QSettings& settings) const
{
    settings.beginGroup("Trigger");
    settings.setValue("Divider", divider);
    settings.setValue("HighTime", highTime);
    settings.setValue("ExtTrig", extTrig);
    settings.endGroup();

    settings.beginGroup("Acquisition");
    settings.setValue("windowCount", windowCount);
    settings.setValue("windowLength", windowLength);
    settings.setValue("startDelay", startDelay);
    settings.setValue("internalInputDelay", inputDelay);
    settings.setValue("internalTriggerDelay", triggerDelay);
    settings.setValue("syncStart", syncStart);
    settings.setValue("restartOnTrigger", restartOnTrigger);
    settings.setValue("readActiveTime", readActiveTime);
    settings.endGroup();
}

void SensorControl::saveSettings(const QString& fileName) const
{
    const SettingsWrite stored = storeSettingsFile(
        fileName, [this](QSettings& settings) { saveSettings(settings); },
        OversizedSettings::Replace);
    if (!stored.cause.isEmpty())
        *log << "Error: " << notWrittenLine(fileName, stored.cause).toStdString() << std::endl;
}
