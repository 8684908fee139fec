// Tessiva2's main window: counting-window and trigger settings in the form,
// the connection display, the status poll, the bar-plot preview and the
// acquisition runs. All device work goes through the SensorControl that
// the entry function owns, each exchange within a link operation (the
// connection, the status poll, the settings, a run, a frame) whose outcome
// decides whether its words are shown or saved; every exchange blocks the
// window until it ends.
//
// The implementation is spread over mainwindow.cpp (construction,
// connection, status poll, navigation), mainwindow_settings.cpp (derived
// values, settings file), mainwindow_preview.cpp (preview and plot axes)
// and mainwindow_runs.cpp (runs and their files).
#pragma once

#include <cstdint>
#include <vector>

#include <QMainWindow>
#include <QString>
#include <QVariant>

#include <qcustomplot.h>

#include "controlbindings.h"
#include "previewmath.h"

class LinkOperation;
class QLabel;
class QSettings;
class QTimer;
class SensorControl;
class Ui_MainWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // sensor must outlive the window; it is neither closed nor deleted here.
    // Without a device, asks whether to go on; "No" ends the process with
    // status 0 before anything is read or saved.
    explicit MainWindow(SensorControl* sensor, QWidget* parent = nullptr);
    // Writes "settings.txt" in the working directory.
    ~MainWindow() override;

private slots:
    void settingsChanged();
    void on_escape();
    void on_tab();
    void on_shiftTab();
    void updatePreview();
    void on_startPreviewButton_clicked();
    void on_resetDisplayButton_clicked();
    void statusTimeout();
    void onXRangeChanged(const QCPRange& range);
    void onYRangeChanged(const QCPRange& range);
    void on_checkFixX_clicked();
    void on_checkFixY_clicked();
    void on_checkAutoUpdate_clicked(bool checked);
    void on_usbResetButton_clicked();
    void on_savePreviewButton_clicked();
    void on_intRunButton_clicked();
    void on_intSaveButton_clicked();
    void on_saveSettings_clicked();
    void on_loadSettings_clicked();
    void on_resetSettings_clicked();
    // One acquisition run; a run series queues it by name.
    void intRun();

private:
    void connectDevice();
    void resetConnection();
    // After an open or reset: the firmware timestamp, then, when it came in
    // step, the clock status, each an operation of its own; the window shows
    // the link as connected when they stayed in step.
    void greetBoard();
    uint32_t readFpgaTimestamp(LinkOperation& op);
    // Reads the clock status within op and ends op; shows it only when op
    // ended in step: words of another request's answer are never shown as
    // a measurement.
    void readClockStatus(LinkOperation& op);
    void showConnected();
    void showDisconnected();
    void showConnectionState(const QString& icon, const QString& text);
    void writeClockConfig(LinkOperation& op);
    // The settings as an operation of their own; a failure is reported.
    void applySettings();
    // The settings within an operation that goes on (a run, a frame).
    void applySettings(LinkOperation& op);
    void readSettings(QSettings& settings);
    void writeSettings(QSettings& settings);
    // Puts stored control values and axis ranges into the window (the read
    // and the reset).
    void restoreSettings(const controlbindings::ControlValues& controls, const AxisRange& x,
                         const AxisRange& y);
    void updateAxisDragZoom();
    // Writes runData whole; returns the cause when it cannot (an older file
    // of that name then stays as it was), empty when the file was stored.
    QString saveRunFile(const QString& fileName);
    void createShortcuts();
    void connectControls();
    // The plot's one bar plottable, made with the window.
    void createPreviewBars();
    void plotTotals(const std::vector<double>& totals);
    void setStartIcon(const QString& icon);
    // The Run button's action; byHand when the user clicked it, not when a
    // series ends itself.
    void switchRuns(bool byHand);
    // One run within op (which it ends); a failed one is reported, with a
    // message box only for a single run the user started by hand, and ends
    // a series.
    void takeRun(LinkOperation& op, bool singleByHand);
    // One preview frame within op (which it ends).
    void takeFrame(LinkOperation& op);
    void stopSeries();
    // A failure that costs data: a line in the Debug log and the status bar.
    void reportProblem(const QString& text);
    // A save the user chose could not be written: a warning box naming it
    // and the cause the system gave.
    void warnNotWritten(const QString& fileName, const QString& cause);
    // After a device exchange: a link that went bad shows as not connected.
    void showLinkLoss();
    // After an operation ended: "Connected" only while the link is open and
    // the operation stayed in step; a blocked or lost link shows as not
    // connected, answers out of step as such. problem, when not empty, is
    // reported the first time the link shows out of step.
    void showLinkState(const LinkOperation& op, const QString& problem = QString());

    Ui_MainWindow* ui;
    SensorControl* sensor;
    QLabel* usbIcon;
    QLabel* intensityLabel;
    QTimer* previewTimer;
    QTimer* statusTimer;
    QCPBars* previewBars;   // the per-pixel totals; owned by the plot
    std::vector<uint32_t> runData;
    int32_t runsLeft;
    QString lastPath;
    bool running;
    // The bars show a frame that arrived whole: only such a frame is saved.
    bool previewHasFrame = false;
    // A divider in "settings.txt" that did not read as a number at the
    // start, and the high time stored with it: the controls show the kept
    // divider and a high time limited by it, but the file keeps the user's
    // two values until the user sets the trigger, so that the fallback costs
    // no high time and the next start says it again (see writeSettings).
    struct HeldTrigger {
        bool active = false;
        QVariant divider, highTime;
        int shownDivider = 0, shownHighTime = 0;
    };
    HeldTrigger heldTrigger;
};
