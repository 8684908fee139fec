// TCP remote control: the listener, its clients and their one-line commands.
#include "mainwindow.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTcpSocket>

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

void MainWindow::newConnection()
{
    QTcpSocket *socket = server.nextPendingConnection();
    if (!socket)
        return;
    // The socket holds no more than one line's worth either: what a client
    // sends beyond it waits in the network until the window takes it.
    socket->setReadBufferSize(remoteLineLimit);
    remoteClients.emplace(socket, RemoteClientBuffer());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { newData(socket); },
            Qt::DirectConnection);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { remoteClientLeft(socket); });
}

void MainWindow::newData(QTcpSocket *socket)
{
    takeRemoteData(socket);
    handleRemoteLines();
}

void MainWindow::takeRemoteData(QTcpSocket *socket)
{
    const auto client = remoteClients.find(socket);
    if (client == remoteClients.end())
        return;
    RemoteClientBuffer &buffer = client->second;
    for (qint64 room = remoteRoom(buffer); room > 0; room = remoteRoom(buffer)) {
        const QByteArray bytes = socket->read(room);
        if (bytes.isEmpty())
            return;
        for (QByteArray &line : takeRemoteLines(buffer, bytes))
            remoteLines.push_back({socket, std::move(line), false});
        if (buffer.tooLong)
            remoteLines.push_back({socket, QByteArray(), true});
    }
}

void MainWindow::handleRemoteLines()
{
    // A command may wait in a dialog (the settings reset question of
    // "LOADCONFIG"), whose event loop delivers further lines. Running them
    // inside the first command would mix two commands' device traffic and
    // settings, so they wait in the queue until it has replied.
    if (remoteCommandRunning)
        return;
    remoteCommandRunning = true;
    while (!remoteLines.empty()) {
        RemoteLine next = std::move(remoteLines.front());
        remoteLines.pop_front();
        const auto client = remoteClients.find(next.socket.data());
        if (client != remoteClients.end())
            remoteLineHandled(client->second, next.bytes);

        if (next.tooLong) {
            if (next.socket && next.socket->state() == QAbstractSocket::ConnectedState) {
                next.socket->write(remoteTooLongReply());
                next.socket->disconnectFromHost();
            }
        } else {
            QString line = remoteLineText(next.bytes);
            processLine(next.socket.data(), line);
        }

        // A socket does not signal new data while its own signal is being
        // handled, and this loop may run inside one: take what every client
        // sent meanwhile, so that no complete line is left waiting.
        for (auto &other : remoteClients)
            takeRemoteData(other.first);
    }
    remoteCommandRunning = false;

    // Sockets are deleted only when no command runs: one that left during a
    // command may be the one it replies to, or the one whose signal this
    // loop runs in.
    for (const QPointer<QTcpSocket> &socket : remoteSocketsLeft) {
        if (socket)
            socket->deleteLater();
    }
    remoteSocketsLeft.clear();
}

void MainWindow::remoteClientLeft(QTcpSocket *socket)
{
    // Its whole lines still run, in their turn, since they had arrived (also
    // those the socket took while its signal was being handled); its
    // unfinished line goes with it.
    takeRemoteData(socket);
    remoteClients.erase(socket);
    remoteSocketsLeft.push_back(socket);
    handleRemoteLines();
}

void MainWindow::processLine(QTcpSocket *socket, QString &line)
{
    const RemoteCommand command = parseRemoteCommand(line);
    // Why a saving or loading command did not store or read its file; the
    // client gets it in the reply, the window in its log, and no box waits.
    QString problem;
    switch (command.action) {
    case RemoteAction::RunPreview:
        applySettings();
        updatePreview();
        break;
    case RemoteAction::SavePreview:
        problem = savePreviewHistogram(command.path);
        break;
    case RemoteAction::RunCounters:
        on_intRunButton_clicked();
        break;
    case RemoteAction::SaveCounters:
        problem = saveIntensities(command.path);
        break;
    case RemoteAction::RunHistograms:
        on_acqRunButton_clicked();
        break;
    case RemoteAction::SaveHistograms:
        problem = saveAcquisition(command.path, ui->checkBinary->isChecked());
        break;
    case RemoteAction::LoadConfig: {
        problem = settingsFileProblem(command.path);
        if (!problem.isEmpty())
            break;
        SettingsFile settings(command.path);
        if (settings.status() != QSettings::NoError) {
            problem = settingsFileUnreadable(command.path);
            break;
        }
        readSettings(&settings);
        break;
    }
    case RemoteAction::Unknown:
        break;
    }
    reportFileProblem(problem, FileReport::Log);
    // A client that went away during the command gets no reply, silently.
    if (socket && socket->state() == QAbstractSocket::ConnectedState)
        socket->write(remoteReply(command, line, problem));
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
