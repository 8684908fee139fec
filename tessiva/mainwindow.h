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
#pragma once

#include <cstdint>
#include <deque>
#include <istream>
#include <ostream>
#include <vector>

#include <QMainWindow>
#include <QString>
#include <QTcpServer>

#include "tdccorrection.h"
#include "usblink.h"

class QCPItemText;
class QLabel;
class QListWidgetItem;
class QSettings;
class QTcpSocket;
class QTimer;
struct StoredSettings;
class Ui_MainWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // settingsFile: the INI file read at construction. resultsFile: when not
    // empty, one acquisition is stored there and the process ends inside the
    // constructor (the window is never shown). A missing device asks whether
    // to go on; "No" ends the process with status 0.
    MainWindow(const QString &settingsFile, const QString &resultsFile,
               QWidget *parent = nullptr);
    // Writes the settings to "settings.txt" in the working directory.
    ~MainWindow();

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
    void showConnected();
    void showDisconnected();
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

    // Batch mode (mainwindow_batch.cpp). Never returns: ends the process.
    [[noreturn]] void runBatch(const QString &resultsFile);

    // Control coupling
    void applyAxisFix();

    // Clock, trigger and status
    void writeClockConfig();
    void setClockSource(bool external);
    void readClockStatus(bool verbose);
    bool readFpgaTimestamp();

    // TDC engine and counter configuration
    void applySettings();
    void programTdcModules(uint32_t globalOffset, int memoryMode, bool compress);
    void writeIntensityTiming(uint32_t value);
    void sendRotation(uint8_t pixel, uint32_t shift);
    void sendRotations();

    // Histogram plot
    void setupPlot();
    void drawHistogram(unsigned channel);

    // Preview loop. readPreviewFrame returns true when all frameWords words
    // of the frame arrived, so that a short frame is never accumulated.
    bool readPreviewFrame();
    void accumulateDensity();
    void accumulateFrame();
    void showPreviewTotals();
    void savePreviewHistogram(const QString &fileName);

    // TDC data acquisition. Returns true when the whole file was written, so
    // that the batch mode can tell a failed results file from a good one.
    bool saveAcquisition(const QString &fileName, bool binary);

    // Intensity counters
    void readIntensities();
    void saveIntensities(const QString &fileName);

    // Post-processing
    void applyProcessing(bool reset);
    void updateProgram();
    void loadProcessing(std::istream &in);

    // Histogram rotation and pixel mask
    void saveRotation(std::ostream &out);
    void loadRotation(std::istream &in);
    void updateMask();

    // Statistics
    void showStatistics(int channel);

    // Members, in this order.
    uint32_t clockStatus = 0;            // last status word of the clock unit
    uint32_t pixelCount = 0;             // 256
    Ui_MainWindow *ui = nullptr;         // owned; deleted by the destructor
    UsbLink link;
    QLabel *usbStatusLabel = nullptr;    // status bar: USB on/off picture
    QCPItemText *plotTitle = nullptr;    // owned by the plot
    QLabel *intensityStatusLabel = nullptr;
    QLabel *processingLabel = nullptr;   // "Processing off" / "Processing on"
    QTimer *previewTimer = nullptr;      // drives updatePreview
    QTimer *statusTimer = nullptr;       // drives statusTimeout every 500 ms
    std::vector<uint16_t> rotationShifts;     // 256 per-pixel rotations, in bins
    std::vector<uint32_t> acquisitionWords;   // last TDC data acquisition
    std::vector<uint32_t> intensityRunWords;  // last intensity-counter run
    std::vector<uint64_t> densityHistogram;   // accumulated code-density data
    TdcCorrection correction;
    bool processingReset = true;         // no correction active
    bool rotationReset = false;          // all rotation shifts reset to zero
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
    QString listenAddress;
    // Remote lines are handled one at a time: a line that arrives while a
    // command waits in a dialog is taken once that command has replied.
    bool remoteCommandRunning = false;
    std::deque<QTcpSocket *> remoteSocketsWaiting;
    // Cleared when the board's firmware predates the pixel mask (and the
    // trigger high time), or the choice of sync signal: the controls are
    // hidden and every settings read keeps them at their neutral values.
    bool firmwareHasMask = true;
    bool firmwareHasSyncSignal = true;
};
