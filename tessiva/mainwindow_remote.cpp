// TCP remote control: the listener, its clients and their one-line commands.
#include "mainwindow.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTcpSocket>
#include <QTimer>

#include "filewriter.h"
#include "pathcheck.h"
#include "remotecommand.h"
#include "settingsfile.h"
#include "ui_mainwindow.h"

void MainWindow::on_netListen_clicked()
{
    // Only the address the settings name is opened: by default the
    // loopback one, so that no other machine can save files or load
    // settings here unless the lab has chosen so.
    const std::optional<QHostAddress> address = remoteListenAddress(listenAddress);
    if (address && server.listen(*address, quint16(ui->netPort->value()))) {
        ui->netListen->setEnabled(false);
        ui->netClose->setEnabled(true);
        // The box shows the port in use for as long as it is in use.
        ui->netPort->setEnabled(false);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Listen failed"),
                    QStringLiteral("Opening network socket to listen failed"),
                    QMessageBox::Ok, this);
    // A port in use explains itself; a wrong address in the settings file
    // would otherwise look like the same failure.
    if (!address || server.serverError() == QAbstractSocket::SocketAddressNotAvailableError)
        box.setInformativeText(QStringLiteral("The address setting Network/Address \"%1\" "
                                              "is not an address this computer can listen on.")
                                   .arg(listenAddress));
    box.exec();
}

void MainWindow::on_netClose_clicked()
{
    // Clients already connected stay connected and are still served.
    server.close();
    ui->netListen->setEnabled(true);
    ui->netClose->setEnabled(false);
    ui->netPort->setEnabled(true);
}

namespace {

// While a dialog of the user's is open, how often the queue looks again
// whether it has closed. Polling rather than a signal of the dialog, since
// a native file dialog offers none the window could rely on.
constexpr int remoteDialogPollMs = 50;

}  // namespace

void MainWindow::newConnection()
{
    QTcpSocket *socket = server.nextPendingConnection();
    if (!socket)
        return;
    // The socket holds no more than one line's worth: what a client sends
    // beyond it waits in the network until the window takes it.
    socket->setReadBufferSize(remoteLineLimit);
    remoteClients.emplace(socket, RemoteClientBuffer());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { newData(socket); },
            Qt::DirectConnection);
    connect(socket, &QTcpSocket::bytesWritten, this,
            [this, socket] { remoteRepliesWritten(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { remoteClientLeft(socket); });
    // Bytes that came with the connection signal nothing more.
    if (socket->bytesAvailable() > 0)
        newData(socket);
}

void MainWindow::newData(QTcpSocket *socket)
{
    takeRemoteData(socket);
    scheduleRemoteLine();
}

void MainWindow::takeRemoteData(QTcpSocket *socket)
{
    const auto client = remoteClients.find(socket);
    if (client == remoteClients.end() || socket->state() != QAbstractSocket::ConnectedState)
        return;
    RemoteClientBuffer &buffer = client->second;
    const RemoteScan scan = scanRemoteLines(buffer, socket->peek(socket->bytesAvailable()));
    for (int i = 0; i < scan.lines; ++i)
        remoteLines.push_back({socket, QByteArray()});
    if (!scan.refusal.isEmpty())
        remoteLines.push_back({socket, scan.refusal});
    holdRemoteInput(socket, buffer);
}

void MainWindow::holdRemoteInput(QTcpSocket *socket, const RemoteClientBuffer &client)
{
    // The socket reads the client's end of data like any bytes and then
    // closes for writing too, so a client that shuts its sending side after
    // its lines would lose the replies still owed. The socket reads nothing
    // while its buffer is full: while lines wait or replies are unsent (their
    // lines are kept until then, so the buffer is never empty meanwhile),
    // the buffer's limit is what it holds. This is also the back-pressure:
    // a client that does not read its replies is not read either.
    const bool owed = client.queued > 0 || client.answered > 0 || client.refused;
    const qint64 held = socket->bytesAvailable();
    if (owed && held > 0) {
        socket->setReadBufferSize(held);
        return;
    }
    // The socket turns reading back on only when its limit changes, and a
    // buffer held full at exactly the line limit would otherwise stay off.
    socket->setReadBufferSize(0);
    socket->setReadBufferSize(remoteLineLimit);
}

void MainWindow::scheduleRemoteLine(int delayMs)
{
    if (remoteTurnScheduled || remoteLines.empty())
        return;
    remoteTurnScheduled = true;
    QTimer::singleShot(delayMs, this, [this] {
        remoteTurnScheduled = false;
        runNextRemoteLine();
    });
}

void MainWindow::runNextRemoteLine()
{
    // A command may wait in a dialog (the settings reset question of
    // "LOADCONFIG"), whose event loop runs this again. Running another line
    // inside the first command would mix two commands' device traffic and
    // settings, so it waits until that command has replied.
    if (remoteCommandRunning)
        return;
    // Nor may a command run inside a dialog of the user's (a file dialog,
    // a question): the user's choice would act on the client's run.
    if (QApplication::activeModalWidget()) {
        scheduleRemoteLine(remoteDialogPollMs);
        return;
    }
    // One line per turn: user input, repaints and the Close button are
    // served between two commands. Lines of clients that have left are
    // dropped: nobody waits for what they would do.
    while (!remoteLines.empty()) {
        RemoteLine next = std::move(remoteLines.front());
        remoteLines.pop_front();
        if (!next.socket || remoteClients.find(next.socket.data()) == remoteClients.end())
            continue;
        remoteCommandRunning = true;
        remoteCommandSocket = next.socket.data();
        runRemoteLine(next.socket.data(), next.refusal);
        remoteCommandSocket = nullptr;
        remoteCommandRunning = false;
        break;
    }

    // Sockets are deleted only when no command runs: one that left during a
    // command may be the one it replies to.
    for (const QPointer<QTcpSocket> &socket : remoteSocketsLeft) {
        if (socket)
            socket->deleteLater();
    }
    remoteSocketsLeft.clear();
    scheduleRemoteLine();
}

void MainWindow::runRemoteLine(QTcpSocket *socket, const QByteArray &refusal)
{
    if (!refusal.isEmpty()) {
        socket->write(refusal);
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    QString line;
    {
        // The map may be rehashed or the client erased while the command
        // runs: no reference into it is kept across processLine.
        RemoteClientBuffer &buffer = remoteClients.at(socket);
        line = remoteLineText(
            takeRemoteLine(buffer, socket->peek(buffer.answered + remoteLineLimit)));
    }
    processLine(socket, line);
    remoteCommandSocket = nullptr;
    remoteRepliesWritten(socket);
}

void MainWindow::remoteRepliesWritten(QTcpSocket *socket)
{
    const auto client = remoteClients.find(socket);
    if (client == remoteClients.end() || socket->state() != QAbstractSocket::ConnectedState)
        return;
    RemoteClientBuffer &buffer = client->second;
    // Answered lines leave the socket's buffer once their replies are out;
    // not while this client's command still runs: its reply is not out yet,
    // and an emptied buffer could not be held.
    if (buffer.answered > 0 && socket->bytesToWrite() == 0 && socket != remoteCommandSocket) {
        socket->skip(buffer.answered);
        remoteAnsweredDropped(buffer);
    }
    holdRemoteInput(socket, buffer);
}

void MainWindow::remoteClientLeft(QTcpSocket *socket)
{
    // Its queued lines are dropped with it, and so is its unfinished line:
    // the socket is not read again (it is closed).
    remoteClients.erase(socket);
    remoteLines.erase(std::remove_if(remoteLines.begin(), remoteLines.end(),
                                     [socket](const RemoteLine &l) { return l.socket == socket; }),
                      remoteLines.end());
    if (remoteCommandRunning)
        remoteSocketsLeft.push_back(socket);
    else
        socket->deleteLater();
}

qint64 MainWindow::largestRemoteHolding() const
{
    qint64 largest = 0;
    for (const auto &client : remoteClients) {
        const QTcpSocket *socket = client.first;
        const qint64 held = socket->bytesAvailable() + socket->bytesToWrite()
                            + qint64(client.second.queued) * qint64(sizeof(RemoteLine));
        largest = std::max(largest, held);
    }
    return largest;
}

void MainWindow::processLine(QTcpSocket *socket, QString &line)
{
    const RemoteCommand command = parseRemoteCommand(line);
    // A command any of whose operations failed (the settings it sends
    // included) has no result a client may rely on.
    const uint64_t failedBefore = failedOperations;
    // Why a saving or loading command did not store or read its file; the
    // client gets it in the reply, the window in its log, and no box waits.
    QString problem;
    // Why a run or frame did not arrive whole, or why there is nothing
    // whole to save: a client that reads "DONE" relies on the data. The
    // page has shown a run's problem already.
    QString runProblem;
    switch (command.action) {
    case RemoteAction::RunPreview:
        runProblem = remotePreviewStep();
        break;
    case RemoteAction::SavePreview:
        if (!previewHasFrame)
            runProblem = QStringLiteral("No complete preview frame to save: nothing written");
        else
            problem = savePreviewHistogram(command.path);
        break;
    case RemoteAction::RunCounters:
        runProblem = intensityRunProblem();
        break;
    case RemoteAction::SaveCounters:
        if (!intensityRunComplete)
            runProblem = QStringLiteral("No complete intensity run to save: nothing written");
        else
            problem = saveIntensities(command.path);
        break;
    case RemoteAction::RunHistograms:
        runProblem = acquisitionRunProblem();
        break;
    case RemoteAction::SaveHistograms:
        if (!acquisitionComplete)
            runProblem = QStringLiteral("No complete acquisition to save: nothing written");
        else
            problem = saveAcquisition(command.path, ui->checkBinary->isChecked());
        break;
    case RemoteAction::LoadConfig: {
        BoundedSettingsFile stored(command.path);
        problem = stored.problem();
        if (!problem.isEmpty())
            break;
        if (!stored.holdsIni()) {
            problem = settingsFileUnreadable(command.path);
            break;
        }
        readSettings(&stored.settings());
        // The settings were read, but the correction or the shifts they ask
        // for are not in use (the log has the lines already).
        runProblem = sideFilesRefused.join(QStringLiteral("; "));
        break;
    }
    case RemoteAction::Unknown:
        break;
    }
    reportFileProblem(problem, FileReport::Log);
    if (problem.isEmpty())
        problem = runProblem;
    if (problem.isEmpty() && failedOperations != failedBefore)
        problem = QStringLiteral("An exchange with the board failed (%1)")
                      .arg(QString::fromStdString(lastOperationCause));
    // The frame that SAVEPREVIEW would write is then an older one, or holds
    // words of an earlier answer.
    if (command.action == RemoteAction::RunPreview && !problem.isEmpty())
        previewHasFrame = false;
    // A client that went away during the command gets no reply, silently.
    // Written out at once: a reply left in the socket's buffer would wait
    // for the next turn of the event loop, or be lost when the client closes.
    if (socket && socket->state() == QAbstractSocket::ConnectedState) {
        socket->write(remoteReply(command, line, problem));
        socket->flush();
    }
}

QString MainWindow::remotePreviewStep()
{
    // The client gets what the window's start button would give: nothing
    // while it is greyed (no device, every pixel masked), where a preview
    // block would ask for no words at all.
    if (!previewRunning && !ui->startPreviewButton->isEnabled())
        return QStringLiteral("Preview not available: no device, or every pixel masked");
    applySettings();
    updatePreview();
    return previewFrameProblem;
}

void MainWindow::readListenAddress(QSettings *settings)
{
    // Like the other settings, only a file with saved state counts.
    if (!settings->contains(QStringLiteral("MainWindow/Tab")))
        return;
    listenAddress = settings->value(QStringLiteral("Network/Address"),
                                    QLatin1String(defaultRemoteAddress)).toString();
}

void MainWindow::dropRemoteClients()
{
    // Clients still connected at exit go with the server, after the members
    // that their signals would touch.
    for (QTcpSocket *socket : server.findChildren<QTcpSocket *>())
        socket->disconnect(this);
}
