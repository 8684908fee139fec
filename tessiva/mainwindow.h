// MainWindow: the one window of Tessiva and the owner of everything the
// program keeps at run time: the form, the USB link, the correction engine,
// the acquisition and preview buffers, the remote-control server and the two
// timers.
//
// Everything runs in the thread of the event loop. The link's transfers are
// synchronous, so a slot that talks to the board holds the window until the
// transfer ends.
//
// The implementation is spread over one file per concern:
//   mainwindow.cpp           construction, connection, status poll, keys
//   mainwindow_link.cpp      how each operation on the link ends: its
//                            failure recorded and the connection shown
//   mainwindow_settings.cpp  the settings file and its three buttons
//   mainwindow_batch.cpp     the command-line acquisition and its results file
//   mainwindow_plot.cpp      the histogram plot and its axis controls
//   mainwindow_preview.cpp   the live preview loop and the hist file
//   mainwindow_rotation.cpp  histogram rotation and the pixel mask
//   mainwindow_remote.cpp    the TCP remote control
//   mainwindow_clock.cpp     clock and trigger words, clock status, timestamp
//   mainwindow_engine.cpp    the device configuration: TDC engine, counters
//   mainwindow_coupling.cpp  the controls' derived displays and ranges
//   mainwindow_acquisition.cpp  TDC data acquisition and read-back
//   mainwindow_counters.cpp  the intensity counters and counter runs
//   mainwindow_processing.cpp  code-density correction page
//   mainwindow_statistics.cpp  the correction's per-bin table
//   mainwindow_files.cpp     where a file that was not written is reported,
//                            and the file a Load button opens
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <istream>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include "acquisitionrun.h"
#include "clockstatus.h"
#include "countermath.h"
#include "processingmath.h"
#include "remotecommand.h"
#include "tdccorrection.h"
#include "linkoperation.h"
#include "usblink.h"

class QCPItemText;
class QLabel;
class QListWidgetItem;
class QSettings;
class QTimer;
struct StoredSettings;
class Ui_MainWindow;
namespace coupling {
struct ReferenceRow;
}
namespace enginewords {
struct FramePlan;
}

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // settingsFile: the INI file read at construction. resultsFile: when not
    // empty, one acquisition is stored there and the process ends inside the
    // constructor (the window is never shown), with status 1 when the file
    // does not hold the whole acquisition. A missing device asks whether to
    // go on ("No" ends the process with status 0); a batch run asks nothing
    // and ends with status 1 without a device or with an unusable -s file.
    MainWindow(const QString &settingsFile, const QString &resultsFile,
               QWidget *parent = nullptr);
    // Writes the settings to "settings.txt" in the working directory.
    ~MainWindow();

    // The most bytes the remote control holds for any one connected client
    // (its unread lines, its unsent replies and its queue entries), for
    // checking that no client can make the window hold more than a bound.
    qint64 largestRemoteHolding() const;
    // Remote lines taken from clients that wait for their turn.
    int remoteLinesWaiting() const { return int(remoteLines.size()); }

private slots:
    // Lifecycle and connection (mainwindow.cpp)
    void statusTimeout();
    void on_escape();
    void on_tab();
    void on_shiftTab();
    void on_usbResetButton_clicked();

    // Settings (mainwindow_settings.cpp)
    void on_loadSettings_clicked();
    void on_saveSettings_clicked();
    void on_resetSettings_clicked();

    // Control coupling
    void settingsChanged();

    // Clock and trigger
    void on_checkExternalClock_clicked(bool checked);

    // TDC engine configuration
    void on_acqMemSwitchButton_clicked();

    // Histogram plot
    void on_histField_valueChanged(int channel);
    void onXRangeChanged();
    void onYRangeChanged();
    void on_checkFixX_clicked();
    void on_checkFixY_clicked();
    void on_resetDisplayButton_clicked();

    // Preview loop
    void on_startPreviewButton_clicked();
    void on_checkAutoUpdate_clicked(bool checked);
    void updatePreview();
    void on_persistenceField_valueChanged(int value);
    void memoryModeChanged();
    void on_intensityBar_elemChanged(int hist, uint32_t intensity, uint32_t maximum);
    void on_savePreviewButton_clicked();

    // TDC data acquisition
    void on_acqRunButton_clicked();
    void on_acqReadMemButton_clicked();
    void on_acqSaveButton_clicked();

    // Intensity counters
    void on_intRunButton_clicked();
    void on_intSaveButton_clicked();

    // Remote control
    void on_netListen_clicked();
    void on_netClose_clicked();
    void newConnection();
    void newData(QTcpSocket *socket);
    void processLine(QTcpSocket *socket, QString &line);

    // Post-processing
    void on_procButton_clicked();
    void on_procWriteButton_clicked();
    void on_procResetButton_clicked();
    void on_procSaveButton_clicked();
    void on_procLoadButton_clicked();
    void on_procDataSaveButton_clicked();
    void on_procDataLoadButton_clicked();
    void on_procProgSaveButton_clicked();

    // Histogram rotation and pixel mask
    void on_rotHistField_valueChanged(int channel);
    void on_rotField_valueChanged(int shift);
    void on_rotAlignButton_clicked();
    void on_rotResetButton_clicked();
    void on_rotSaveButton_clicked();
    void on_rotLoadButton_clicked();
    void on_maskResetButton_clicked();

    // Statistics
    void on_statsChoose_valueChanged(int tdc);

private:
    // Lifecycle and connection (mainwindow.cpp)
    void connectDevice();
    void resetConnection();
    // The connection's one operation on an open link: the firmware
    // timestamp and the clock status. Its values are shown, and the board
    // counts as connected, only when the operation ends in step.
    void connectBoard();
    void showConnected();
    void showDisconnected();

    // Operations on the link (mainwindow_link.cpp). Every exchange with the
    // board belongs to one LinkOperation; endOperation finishes it, counts
    // a failed one (with its cause) and shows the link's state. Returns
    // whether the operation ended in step.
    bool endOperation(LinkOperation &op);
    // The connection display from the link's state: "Connected" only while
    // the board was reached since the link was opened, the link is healthy
    // and the last operation ended in step; otherwise "Not connected", with
    // the cause when the link is blocked, the device missing or the answers
    // out of step.
    void showLinkState();
    // What the user sees of the link now ("Connected", "Not connected",
    // "Not connected (the link is blocked)", ...).
    QString linkStateText() const;
    // The pictures and texts of the connection display.
    void setLinkDisplay(bool on, const QString &text);
    // The status-bar picture of the connection state.
    void setUsbStatusPicture(const QString &resource);
    void createMaskItems();
    void createShortcuts();
    void wireControls();

    // Settings (mainwindow_settings.cpp)
    void readSettings(QSettings *settings);
    void writeSettings(QSettings *settings);
    // Puts a whole stored state into the window (the read and the reset).
    void restoreSettings(StoredSettings &stored);

    // Batch mode (mainwindow_batch.cpp). Never returns: ends the process,
    // with status 1 when resultsFile does not hold the whole acquisition.
    [[noreturn]] void runBatch(const QString &resultsFile);
    // Ends the process with status 1 and runBatch's line when resultsFile
    // names no file that could be written (not a regular file, or in a
    // folder that is missing or not writable); returns when it could.
    void refuseUnwritableResults(const QString &resultsFile);
    // In a batch run: an operation since the link's open failed (an
    // exchange failed, input was left over or dropped, the answers could
    // not be shown in step); says so and ends the process with status 1,
    // before anything more is sent.
    void endBatchIfExchangeFailed(const QString &resultsFile);

    // Files (mainwindow_files.cpp). problem is a line of filewriter.h, or
    // empty when the file was written. A file the user chose gets a warning
    // box; one the program named itself, or a remote client asked for, a
    // line in the Debug log and on standard error, so that no box holds a
    // script. Returns true when there was no problem.
    enum class FileReport { WarningBox, Log };
    bool reportFileProblem(const QString &problem, FileReport where);
    // The file a Load button asks for, opened for reading: false when the
    // dialog was cancelled, the path names no regular file (logged) or the
    // file does not open (notFoundLine on standard error).
    bool openChosenFile(std::ifstream &in, QString &fileName, const char *notFoundLine);

    // Control coupling: settingsChanged's parts
    void showClockCoupling(const coupling::ReferenceRow &row);
    void showHistogramCoupling();
    void showProcessingCoupling();
    void showTimingCoupling(const coupling::ReferenceRow &row);
    void showFramePlanWarnings(const enginewords::FramePlan &plan);
    void showSizes();
    void applyAxisFix();

    // Clock, trigger and status
    void writeClockConfig(LinkOperation &op);
    void setClockSource(bool external);
    // Reads the clock status within op; shown only by showClockStatus, once
    // the operation has finished in step.
    bool readClockStatus(LinkOperation &op, ClockStatus &status);
    void showClockStatus(const ClockStatus &status, bool verbose);
    // The firmware timestamp within op; its effects (the log line, the
    // controls older firmware lacks) follow with applyFirmwareTimestamp
    // once the operation has finished in step.
    bool readFpgaTimestamp(LinkOperation &op, uint32_t &timestamp);
    void applyFirmwareTimestamp(uint32_t timestamp);

    // TDC engine and counter configuration
    // applySettings in its order: counters, what the memory mode and the
    // raw length leave of the correction and rotation, the engine, the
    // modules, the frame plan, the multiplexer and acquisition time; a
    // setting the board did not take is named in the Debug log.
    void applySettings();
    // The words of applySettings, within an operation that may hold more
    // (a run and its closing settings).
    void sendSettings(LinkOperation &op);
    // The frame the controls and the correction give now: what the
    // configuration sends and the warnings settingsChanged shows.
    enginewords::FramePlan framePlan() const;
    void writeCounterConfig(LinkOperation &op, int referenceIndex);
    void switchOffExcludedProcessing(LinkOperation &op, const enginewords::FramePlan &plan);
    void writeEngineConfig(LinkOperation &op, const enginewords::FramePlan &plan,
                           int referenceIndex);
    void applyFramePlan(LinkOperation &op, const enginewords::FramePlan &plan);
    void writeAcquisitionTiming(LinkOperation &op);
    void programTdcModules(LinkOperation &op, uint32_t globalOffset, int memoryMode,
                           bool compress);
    void writeIntensityTiming(LinkOperation &op, uint32_t value);
    // One pixel's shift, as an operation of its own.
    void sendRotation(uint8_t pixel, uint32_t shift);
    void sendRotation(LinkOperation &op, uint8_t pixel, uint32_t shift);
    // All shifts: as an operation of its own, or within one.
    void sendRotations();
    void sendRotations(LinkOperation &op);
    // Names a settings or rotation operation that failed in the Debug log.
    void logFailedTransfer(const LinkOperation &op, const QString &what);

    // Histogram plot
    void setupPlot();
    void drawHistogram(unsigned channel);

    // Preview loop. readPreviewFrame returns true when all frameWords words
    // of the frame and its wait-cycle word arrived in one operation that
    // ended in step, so that no other frame is ever accumulated; it sets
    // previewFrameProblem (empty for a whole frame) and, for a whole frame,
    // waitCycles.
    bool readPreviewFrame();
    void accumulateDensity();
    void accumulateFrame();
    void showPreviewTotals();
    // Returns the line of filewriter.h when the file was not written whole.
    QString savePreviewHistogram(const QString &fileName);

    // TDC data acquisition. runAcquisition is the Run button's work and
    // tells how far the run got; saveAcquisition returns the line of
    // filewriter.h when the file was not written whole.
    acquisition::RunOutcome runAcquisition();
    QString saveAcquisition(const QString &fileName, bool binary);
    // The same, giving only the cause as the system names it.
    QString writeAcquisition(const QString &fileName, bool binary);
    // The Run buttons' work shown on the page; they return what a run that
    // did not complete brought (empty for a complete run), for the remote
    // reply.
    QString acquisitionRunProblem();
    QString intensityRunProblem();

    // Intensity counters. The status poll's read-out of both units within
    // op; shown by showIntensities once the operation finished in step.
    struct CounterReadout {
        std::vector<uint32_t> sums = std::vector<uint32_t>(counters::pixels);
        std::vector<uint32_t> counts = std::vector<uint32_t>(counters::pixels);
        std::vector<uint32_t> aux;   // the counts of the eight-channel unit
    };
    bool readIntensities(LinkOperation &op, CounterReadout &readout);
    void showIntensities(const CounterReadout &readout);
    QString saveIntensities(const QString &fileName);   // as saveAcquisition

    // Post-processing. applyProcessing switches the window and sends the
    // settings of the new state; applyProcessingState only switches.
    void applyProcessing(bool reset);
    void applyProcessingState(bool reset);
    // The identity program within op; true when the board took it whole,
    // and only then is the correction switched off. Otherwise the state
    // the board has stays, and the failure is named in the Debug log.
    bool resetCorrection(LinkOperation &op);
    void updateProgram();
    // Accepted: an empty title; else the refusal shown, the correction in
    // use kept as it was.
    processingmath::Warning loadProcessing(std::istream &in);

    // Histogram rotation and pixel mask
    void saveRotation(std::ostream &out);
    // Accepted: an empty string, and the shifts sent. Else why the file
    // cannot be used, naming its line; the shifts stay as they were.
    std::string loadRotation(std::istream &in);
    void updateMask();

    // Remote control
    // One "RUNPREVIEW" step; returns why no whole frame came (empty if one did).
    QString remotePreviewStep();
    void takeRemoteData(QTcpSocket *socket);
    void holdRemoteInput(QTcpSocket *socket, const RemoteClientBuffer &client);
    void scheduleRemoteLine(int delayMs = 0);
    void runNextRemoteLine();
    void runRemoteLine(QTcpSocket *socket, const QByteArray &refusal);
    void remoteRepliesWritten(QTcpSocket *socket);
    void remoteClientLeft(QTcpSocket *socket);
    void readListenAddress(QSettings *settings);
    void dropRemoteClients();

    // Statistics
    void showStatistics(int channel);

    // Members, in this order.
    uint32_t clockStatus = 0;            // last status word of the clock unit
    uint32_t pixelCount = 0;             // 256
    Ui_MainWindow *ui = nullptr;         // owned; deleted by the destructor
    UsbLink link;
    // The board answered the connection since the link was last opened.
    bool boardConnected = false;
    // The last operation ended in step (or none ran yet).
    bool answersInStep = true;
    // Operations that failed since the start, and the cause of the last
    // one: a remote command or a batch run that met one has no result.
    uint64_t failedOperations = 0;
    std::string lastOperationCause;
    // The status poll failed, and no poll ended in step since: its one
    // line in the Debug log is not repeated every 500 ms.
    bool statusPollFailing = false;
    // The status-bar text of the link's state beside its picture.
    QLabel *linkStateLabel = nullptr;
    QLabel *usbStatusLabel = nullptr;    // status bar: USB on/off picture
    QCPItemText *plotTitle = nullptr;    // owned by the plot
    QLabel *intensityStatusLabel = nullptr;
    QLabel *processingLabel = nullptr;   // "Processing off" / "Processing on"
    QTimer *previewTimer = nullptr;      // drives updatePreview
    QTimer *statusTimer = nullptr;       // drives statusTimeout every 500 ms
    std::vector<uint16_t> rotationShifts;     // 256 per-pixel rotations, in bins
    std::vector<uint32_t> acquisitionWords;   // last TDC data acquisition
    std::vector<uint32_t> intensityRunWords;  // last intensity-counter run
    // Whether those hold a whole run: a remote client saves only those.
    bool acquisitionComplete = false;
    bool intensityRunComplete = false;
    // Why the last preview step brought no whole frame (empty when it did),
    // and whether the display holds at least one whole frame to save.
    QString previewFrameProblem;
    bool previewHasFrame = false;
    std::vector<uint64_t> densityHistogram;   // accumulated code-density data
    TdcCorrection correction;
    bool processingReset = true;         // no correction active
    // The figures of the correction the board runs while one is active: a
    // correction loaded since then is shown, but not written yet.
    processingmath::CorrectionShape activeShape;
    // Whether a program went to the board since the start: before the
    // first one the board may still run one written by an earlier run.
    bool correctionProgramSent = false;
    // processing.txt was refused by the last settings read and no switch
    // came since: the settings keep Processing/Reset false, so that the next
    // start reads the file again and tells the user again.
    bool processingFileRefused = false;
    bool rotationReset = false;          // all rotation shifts reset to zero
    // rotation.txt was refused by the last settings read, no shift has
    // changed since and none was set: the settings write leaves the file as
    // the user has it instead of replacing it by the zero shifts.
    bool keepRotationFile = false;
    // The lines of the side files (processing.txt, rotation.txt) the last
    // settings read asked for and did not use: a remote "LOADCONFIG" and a
    // batch run must not pass for done with another correction or other
    // shifts than their settings ask for.
    QStringList sideFilesRefused;
    std::vector<QListWidgetItem *> maskItems; // owned by maskList
    uint32_t activePixels = 256;
    uint64_t maskBits[4] = {0, 0, 0, 0};      // bit i of word g: pixel 64 g + i masked
    uint32_t activePixelsPerGroup[4] = {64, 64, 64, 64};
    uint32_t histogramCount = 0;         // histograms per frame
    uint32_t frameWords = 0;             // 32-bit words per frame
    std::vector<uint16_t> frameBuffer;   // last frame; also the drain buffer
    uint32_t waitCycles = 0;
    std::vector<uint32_t> previewHistograms;  // displayed per-pixel data
    std::deque<std::vector<uint16_t>> persistenceFrames;
    QString lastPath;                    // directory proposed by file dialogs
    bool previewRunning = false;
    double meanIntensity = 0;
    double intensityDeviation = 0;
    double averagePulseLength = 0;
    QTcpServer server;                   // remote-control listener
    // Settings key Network/Address: where the listener binds, the loopback
    // address unless a lab sets another one (or "any") on purpose.
    // Read from the settings at start and by "Load settings" only, never by
    // a remote "LOADCONFIG", so that a client cannot widen the listener.
    QString listenAddress = QLatin1String(defaultRemoteAddress);
    // Remote lines are handled one per turn of the event loop, in the order
    // they arrived, so that the window is served between commands; a line
    // that arrives while a command runs or waits in a dialog is queued and
    // taken once that command has replied. A line's bytes stay in its
    // client's socket: the line goes with the client when it leaves first.
    struct RemoteLine {
        QPointer<QTcpSocket> socket;
        QByteArray refusal;      // instead of a line: the reply that refuses the client
    };
    bool remoteCommandRunning = false;
    // The client whose command runs (it may wait in a question box): its
    // line stays in its socket until the reply is out, so that the socket
    // is held full and does not read the end of a half-closed client,
    // which would close the connection before the reply.
    QTcpSocket *remoteCommandSocket = nullptr;
    bool remoteTurnScheduled = false;
    std::deque<RemoteLine> remoteLines;
    // One entry per connected client; erased when it disconnects.
    std::unordered_map<QTcpSocket *, RemoteClientBuffer> remoteClients;
    // Clients that have left: deleted once no command runs.
    std::vector<QPointer<QTcpSocket>> remoteSocketsLeft;
    // The divider last reported as too large for the trigger word (0: none),
    // so the status poll that resends the trigger reports it once.
    uint32_t reportedDivider = 0;
    // A results file was named: no box may wait for a user who is not there.
    bool batchMode = false;
    // Cleared when the board's firmware predates the pixel mask (and the
    // trigger high time), or the choice of sync signal: the controls are
    // hidden and every settings read keeps them at their neutral values.
    bool firmwareHasMask = true;
    bool firmwareHasSyncSignal = true;
};
