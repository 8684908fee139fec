// Construction, device connection, settings, the Esc key, the log file and
// destruction of Quorrel's main window.
#include "mainwindow.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>

#include <cstdlib>
#include <iostream>

#include "filenames.h"
#include "exitsettings.h"
#include "filesave.h"
#include "filewriter.h"
#include "flashblocks.h"
#include "flashlink.h"
#include "hextext.h"
#include "linkconstants.h"
#include "pathcheck.h"
#include "qdebugstream.h"
#include "savedialog.h"
#include "settingsfile.h"
#include "ui_mainwindow.h"
#include "windowplacer.h"
#include "windowgeometry.h"

namespace {

constexpr uint32_t kDrainTimeoutMs = 250;

const QString kSettingsFile = QStringLiteral("settings.txt");

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      quitOnEsc(false),
      ui(new Ui_MainWindow),
      consoleStream(nullptr),
      statusLabel(nullptr),
      erased(false),
      readbackValid(false),
      flashId(0),
      flashSize(0),
      pageSize(0),
      operation(nullptr),
      connected(false)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Quorrel"));
    consoleStream = new QDebugStream(std::cout, ui->console);

    connect(ui->actionQuit, &QAction::triggered, qApp, &QCoreApplication::quit);
    new QShortcut(QKeySequence(Qt::Key_Escape), this, SLOT(on_escape()), nullptr,
                  Qt::WindowShortcut);

    statusLabel = new QLabel(QStringLiteral("Not connected"));
    statusBar()->addWidget(statusLabel, 0);
    showDisconnected();
    connectDevice();

    if (link.status() != 0) {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Device not found"),
            QStringLiteral("FX3 device not found. Continue anyway?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            // Ends at once: no window is shown, no settings are written.
            std::cout.flush();
            std::cerr.flush();
            std::exit(0);
        }
    }

    // A named pipe of that name would hold the start until another process
    // writes to it, and a huge file would stay in memory: the window starts
    // as without the file. Without one (a first start) there is nothing to
    // say.
    BoundedSettingsFile stored(kSettingsFile);
    if (!stored.problem().isEmpty() && !stored.missing())
        std::cout << stored.problem().toUtf8().toStdString() << std::endl;
    readSettings(stored.settings());
    // Also without a stored geometry (a first start, a file without saved
    // state) the window must fit the screen it opens on.
    windowgeometry::keepReachable(this);
}

MainWindow::~MainWindow()
{
    storeSettingsAtExit(kSettingsFile, [this](QSettings& settings) { writeSettings(settings); });
    delete consoleStream;
    delete ui;
    ui = nullptr;
}

// Device connection

bool MainWindow::openDevice()
{
    link.open(usblink::cameraVendorId, usblink::cameraProductId);
    return link.status() == 0;
}

bool MainWindow::resetDevice()
{
    link.reopen();
    link.resetBoard();
    flash::drainAnswers(link, kDrainTimeoutMs);
    return link.status() == 0;
}

bool MainWindow::fetchFpgaTimestamp(uint32_t& timestamp)
{
    timestamp = 0;
    uint32_t word = 0;
    if (step().readTimestamp(word, flash::kTimeoutMs)) {
        timestamp = word;
        return true;
    }
    std::cout << "Error receiving data" << std::endl;
    return false;
}

void MainWindow::readTimestampStep()
{
    uint32_t timestamp = 0;
    const bool came = fetchFpgaTimestamp(timestamp);
    std::cout << "FPGA timestamp: " << hexText(timestamp) << std::endl;
    // A board that answers 0 is not taken as connected. An answer that did
    // not come in step says nothing about the board: the step's end shows
    // the link out of step until a later step finds it in step again.
    connected = !came || timestamp != 0;
}

void MainWindow::connectDevice()
{
    // The step begins on the open link: an operation begun before the
    // open would find no link to show in step.
    if (openDevice())
        runStep([this] { readTimestampStep(); });
}

void MainWindow::resetConnection()
{
    connected = false;
    // A reset that finds the device gone says so, as a step does; the
    // display then no longer claims a connection.
    const bool reset = resetDevice();
    runStep([this, reset] {
        if (reset)
            readTimestampStep();
    });
}

void MainWindow::on_usbResetButton_clicked()
{
    // The reset may reach another board: what was read back is not known
    // to be that board's flash.
    readbackValid = false;
    resetConnection();
}

void MainWindow::showConnected()
{
    ui->labelOnOff->setText(QStringLiteral("Connected"));
    statusLabel->setText(QStringLiteral("Connected"));
}

void MainWindow::showDisconnected()
{
    ui->labelOnOff->setText(QStringLiteral("Not connected"));
    statusLabel->setText(QStringLiteral("Not connected"));
}

// Settings

void MainWindow::readSettings(QSettings& settings)
{
    settings.beginGroup(QStringLiteral("MainWindow"));
    if (!settings.contains(QStringLiteral("Size"))) {
        settings.endGroup();
        on_resetSettings_clicked();
        return;
    }
    windowgeometry::restore(this, settings.value(QStringLiteral("Size"), QSize(400, 400)).toSize(),
                            settings.value(QStringLiteral("Pos"), QPoint(200, 200)).toPoint());
    lastPath = settings.value(QStringLiteral("LastPath"), QStringLiteral(".")).toString();
    quitOnEsc = settings.value(QStringLiteral("QuitOnEsc"), false).toBool();
    settings.endGroup();
}

void MainWindow::writeSettings(QSettings& settings)
{
    settings.beginGroup(QStringLiteral("MainWindow"));
    settings.setValue(QStringLiteral("Size"), size());
    settings.setValue(QStringLiteral("Pos"), pos());
    settings.setValue(QStringLiteral("LastPath"), lastPath);
    settings.setValue(QStringLiteral("QuitOnEsc"), quitOnEsc);
    settings.endGroup();
}

void MainWindow::on_loadSettings_clicked()
{
    const QString name = QFileDialog::getOpenFileName(
        this, QStringLiteral("Choose settings file"), lastPath, QString());
    // A cancelled dialog keeps the last path: the settings file's own
    // LastPath, if any, replaces it below.
    if (name.isEmpty())
        return;
    lastPath = directoryOf(name);
    // A pipe or a device would hold the window until another process
    // writes to it, and a huge file would stay in memory: neither is read.
    BoundedSettingsFile stored(name);
    if (!stored.problem().isEmpty()) {
        std::cout << stored.problem().toUtf8().toStdString() << std::endl;
        return;
    }
    readSettings(stored.settings());
}

void MainWindow::on_saveSettings_clicked()
{
    const QString name =
        chooseSaveFile(this, lastPath, QStringLiteral("settings"), QStringLiteral("txt"));
    if (name.isEmpty())
        return;
    // The user chose the file: one too large to read is replaced.
    const SettingsWrite stored = storeSettingsFile(
        name, [this](QSettings& settings) { writeSettings(settings); }, OversizedSettings::Replace);
    if (!stored.cause.isEmpty())
        reportUnwritten(this, name, stored.cause);
}

void MainWindow::on_resetSettings_clicked()
{
    const auto answer = QMessageBox::question(this, QStringLiteral("Reset settings"),
                                              QStringLiteral("Are you sure?"),
                                              QMessageBox::Yes | QMessageBox::No,
                                              QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    lastPath = QStringLiteral(".");
    quitOnEsc = false;
}

void MainWindow::on_escape()
{
    if (quitOnEsc)
        QCoreApplication::quit();
}

// Log file

void MainWindow::on_saveLog_clicked()
{
    const QString name =
        chooseSaveFile(this, lastPath, QStringLiteral("Quorrel_log"), QStringLiteral("txt"));
    if (name.isEmpty())
        return;
    const QString cause = writeFileCause(name, true, [&](QIODevice& file) {
        const QByteArray log = ui->console->toPlainText().toUtf8() + '\n';
        return file.write(log) == log.size();
    });
    if (!cause.isEmpty()) {
        reportUnwritten(this, name, cause);
        return;
    }
    std::cout << name.toUtf8().toStdString() << " written." << std::endl;
}
