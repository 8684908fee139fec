// SensorControl: Tessiva2's device layer. A UsbLink extended by the trigger
// and counting-window settings of the intensity firmware, with the
// operations that turn them into FPGA word blocks, start one acquisition and
// collect its words, and read the clock status and the firmware timestamp.
//
// The main function owns the one SensorControl of the program; the window
// gets a pointer to it and never calls the link directly. This layer's
// messages go to `log`, one line each; the link's own stay on standard error.
// Every register write uses a timeout of 2000 ms.
//
// Every exchange runs within an operation (LinkOperation): each member that
// talks to the board has a form that takes the operation it belongs to, so
// that a caller makes several exchanges one operation (the settings and the
// run they are for) and afterwards asks the operation whether its answers
// stayed in step; an operation that met a failed exchange moves nothing
// more. The form without an operation begins one of its own and ends it.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "runresult.h"
#include "triggerwords.h"
#include "usblink.h"

class LinkOperation;

class QSettings;
class QString;

class SensorControl : public UsbLink {
public:
    // Opens nothing; divider and highTime start at 1, everything else at 0.
    explicit SensorControl(std::ostream* log);

    // Opens the FX3 (0x04B4, 0x00F1); true when the link is healthy.
    bool openDevice();
    // Reopens the device, resets the board and drains what the board still
    // had to send; true when the link is healthy afterwards.
    bool resetDevice();
    bool hasError() const;

    // The firmware timestamp word, or 0 when its 4 bytes did not come.
    uint32_t queryFpgaTimestamp();
    uint32_t queryFpgaTimestamp(LinkOperation& op);
    // Writes the three references only when all three status words came:
    // status word, external reference and trigger frequency in kHz. Returns
    // whether they came, so a caller can keep its last display otherwise.
    bool queryClockStatus(uint32_t& status, uint32_t& externalKHz, uint32_t& triggerKHz);
    bool queryClockStatus(LinkOperation& op, uint32_t& status, uint32_t& externalKHz,
                          uint32_t& triggerKHz);

    // Words of one acquisition: windowCount x 257 + 1, or windowCount x 513
    // + 1 with the active time. 64 bits: the largest window count gives
    // more than 2^32 words.
    uint64_t wordsPerRun() const;

    // Clamps windowCount, windowLength and startDelay to 0x0FFFFFFF and the
    // two delays to 31, stores all eight and sends the four words of target 5.
    void configure(uint32_t windowCount, uint32_t windowLength, uint32_t startDelay,
                   uint32_t inputDelay, uint32_t triggerDelay, bool syncStart,
                   bool restartOnTrigger, bool readActiveTime);
    void configure(LinkOperation& op, uint32_t windowCount, uint32_t windowLength,
                   uint32_t startDelay, uint32_t inputDelay, uint32_t triggerDelay,
                   bool syncStart, bool restartOnTrigger, bool readActiveTime);
    // A divider of 0 counts as 1, one too large for the trigger word is
    // limited to largestTriggerDivider (and reported once on `log`); highTime is
    // clamped to that divider - 1. Sends the trigger word, then the low and
    // high time when highTime is not 0.
    void setTrigger(bool extTrig, uint32_t divider, uint32_t highTime);
    void setTrigger(LinkOperation& op, bool extTrig, uint32_t divider, uint32_t highTime);

    // Starts one acquisition and reads its wordsPerRun() words into data
    // (resized to that count; words that did not come keep their previous
    // contents, and a short run is reported). A run larger than
    // maxWordsPerRun is refused: nothing is sent and data is left empty.
    // Returns how the run went, so that callers never take a short run
    // for data. The form that takes the operation leaves it open: the
    // caller ends it with RunResult::endOperation before it uses the data.
    RunResult acquire(std::vector<uint32_t>& data, uint32_t timeoutMs);
    RunResult acquire(LinkOperation& op, std::vector<uint32_t>& data, uint32_t timeoutMs);

    // Reads the groups "Trigger" and "Acquisition" as the window reads them
    // (readRunSettings; an unreadable divider keeps the form's, as no divider
    // was in use before) and programs the device from them at once
    // (setTrigger, then configure).
    void loadSettings(QSettings& settings);
    void loadSettings(LinkOperation& op, QSettings& settings);
    void loadSettings(const QString& fileName);
    // Writes the values last sent (groups "Trigger" and "Acquisition").
    void saveSettings(QSettings& settings) const;
    void saveSettings(const QString& fileName) const;

    // The largest run held in memory: 64 Mi words (256 MiB). Larger window
    // counts would need gigabytes for one run.
    static constexpr uint64_t maxWordsPerRun = uint64_t(64) << 20;

    // The values last sent to the device, after clamping. Written only by
    // setTrigger, configure and loadSettings.
    std::ostream* log;
    uint32_t divider;
    uint32_t highTime;
    bool extTrig;
    uint32_t windowCount;
    uint32_t windowLength;
    uint32_t startDelay;
    uint32_t inputDelay;
    uint32_t triggerDelay;
    bool syncStart;
    bool restartOnTrigger;
    bool readActiveTime;

private:
    // The divider last reported as too large (0: none), so that the status
    // poll, which sends the trigger every 500 ms, reports it once.
    uint32_t reportedDivider;
};
