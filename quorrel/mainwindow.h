// Quorrel's main window: the configuration-flash programmer of the camera.
//
// It reaches the SPI flash behind the FPGA (target 13) through the USB link,
// identifies, erases, writes, reads back and verifies it, loads and saves
// Intel HEX images, and shows everything the program writes to standard
// output in its console. There are no timers: long flash operations process
// pending events (user input held back) at their progress points, so the
// console is repainted while clicks and keys wait until the operation ends.
//
// The implementation is spread by concern:
//   mainwindow.cpp           construction, device, settings, Esc, log, destruction
//   mainwindow_flash.cpp     SPI flash operations: identify, status, erase, image write,
//                            read, reset
//   mainwindow_image.cpp     Intel HEX load and save
//   mainwindow_readback.cpp  whole-flash read, 16-byte read, verify
#pragma once

#include <QEventLoop>
#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "flashlink.h"
#include "linkoperation.h"
#include "usblink.h"

class QDebugStream;
class QLabel;
class QSettings;
class Ui_MainWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow();

private slots:
    void on_escape();
    void on_usbResetButton_clicked();
    void on_saveSettings_clicked();
    void on_loadSettings_clicked();
    void on_resetSettings_clicked();
    void on_saveLog_clicked();
    void on_fwLoad_clicked();
    void on_fwErase_clicked();
    void on_fwWrite_clicked();
    void on_fwVerify_clicked();
    void on_fwRead_clicked();
    void on_fwSave_clicked();
    void on_fwReadAddr_clicked();
    void on_fwReset_clicked();

private:
    // Device connection (mainwindow.cpp)
    bool openDevice();
    bool resetDevice();
    void connectDevice();
    void resetConnection();
    // The timestamp query within the step under way; false (after "Error
    // receiving data") when the answer did not come whole and in step.
    bool fetchFpgaTimestamp(uint32_t& timestamp);
    // The connection's step on an open link: the timestamp query and its
    // line "FPGA timestamp: " (0 when none came); the link counts as
    // connected unless the board answered 0.
    void readTimestampStep();
    void showConnected();
    void showDisconnected();
    // Settings (mainwindow.cpp); settings is open.
    void readSettings(QSettings& settings);
    void writeSettings(QSettings& settings);

    // SPI flash (mainwindow_flash.cpp)
    bool identifyFlash();
    bool eraseFlash();
    // length bytes at address, rounded up to whole words, into dst.
    bool readFlash(std::vector<uint8_t>& dst, uint32_t address, uint32_t length);
    void resetFlash();
    // The line "Status: 0x" and the status; false (after "Error receiving
    // data") when no status came.
    bool showFlashStatus();
    // The console line of a failed erase or write; returns false.
    bool failFlashSteps(const flash::PageResult& result, flash::Work work);
    // Waits until the chip is not busy, within limitMs; once the wait
    // lasts, "Waiting for the flash to become idle: " and dots; on failure
    // its line. waited tells whether the wait was shown.
    bool chipIdle(int64_t limitMs, flash::Work work, bool& waited);
    // Ends an erase or a write of pages: on failure its text, otherwise
    // write-disable, the end of the progress line and the status; whether
    // the steps and these last exchanges succeeded and the step's answers
    // stayed in step to its end.
    bool endFlashSteps(const flash::PageResult& result, flash::Work work);
    // One progress dot, and the console repainted.
    void dot();
    // dst.size() bytes from address, page by page; on failure the message,
    // and the read-back no longer counts as valid.
    bool readFlashPages(std::vector<uint8_t>& dst, uint32_t address,
                        const flash::Progress& progress);
    // Identifies the flash when it is not identified yet; false (with its
    // message) when that fails.
    bool identifyOnDemand();
    // One step (a button's operation, the connection) in one operation on
    // the link: every exchange of body goes through step(), so that any
    // failed exchange of the step, or input dropped after its first
    // request, ends it; endStep closes it.
    void runStep(const std::function<void()>& body);
    // The operation of the step under way (only within runStep).
    LinkOperation& step();
    // A step whose answers did not stay in step to its end (input left
    // over, a failed exchange, a link that could not show it was in step)
    // ends with one more console line that names the cause: on a lost link
    // (the device missing, or the link blocked) with what brings it back.
    // The display then shows "Not connected", and what the step read is no
    // read-back. A step's own lines stay as they are. A step that ended in step shows "Connected" again on a link
    // that was connected.
    void endStep(LinkOperation& operation);
    // Repaints the console; mouse and key input stays queued.
    void processPending();

    // Image operations (writeFlash in mainwindow_flash.cpp, readWholeFlash in
    // mainwindow_readback.cpp)
    bool writeFlash(const std::vector<uint8_t>& image, uint32_t offset);
    bool readWholeFlash(std::vector<uint8_t>& dst);
    // The read-back of "Read flash", also run by Verify and Save when the
    // read-back is not valid, as a step of its own (mainwindow_readback.cpp).
    void readBack();
    void verifyImage();

    bool quitOnEsc;
    Ui_MainWindow* ui;
    QDebugStream* consoleStream;
    QEventLoop eventLoop;
    UsbLink link;
    QLabel* statusLabel;
    QString lastPath;
    std::vector<uint8_t> image;        // index 0 goes to the flash at fwOffset
    std::vector<uint8_t> readback;     // index = flash address
    std::vector<uint8_t> flashInfo;    // 64 identification bytes; empty: not identified
    bool erased;
    bool readbackValid;
    uint32_t flashId;
    uint32_t flashSize;                // bytes
    uint32_t pageSize;                 // bytes
    LinkOperation* operation;          // the step under way; none between steps
    bool connected;                    // a connection got its timestamp; the link was
                                       // not lost since
};
