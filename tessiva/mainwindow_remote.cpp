// TCP remote control: the listener, its clients and their one-line commands.
#include "mainwindow.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTcpSocket>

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
        return;
    }
    QMessageBox::warning(this, QStringLiteral("Listen failed"),
                         QStringLiteral("Opening network socket to listen failed"),
                         QMessageBox::Ok);
}

void MainWindow::on_netClose_clicked()
{
    // Clients already connected stay connected and are still served.
    server.close();
    ui->netListen->setEnabled(true);
    ui->netClose->setEnabled(false);
}

void MainWindow::newConnection()
{
    QTcpSocket *socket = server.nextPendingConnection();
    if (!socket)
        return;
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { newData(socket); },
            Qt::DirectConnection);
}

void MainWindow::newData(QTcpSocket *socket)
{
    // A command may wait in a dialog (the settings reset question of
    // "LOADCONFIG"), whose event loop delivers further lines. Running them
    // inside the first command would mix two commands' device traffic and
    // settings, so they wait here, one line per arrival, until it replies.
    remoteSocketsWaiting.push_back(socket);
    if (remoteCommandRunning)
        return;
    remoteCommandRunning = true;
    while (!remoteSocketsWaiting.empty()) {
        QTcpSocket *next = remoteSocketsWaiting.front();
        remoteSocketsWaiting.pop_front();
        if (!next->canReadLine())
            continue;   // an incomplete line stays buffered
        QString line = remoteLineText(next->readLine());
        processLine(next, line);
    }
    remoteCommandRunning = false;
}

void MainWindow::processLine(QTcpSocket *socket, QString &line)
{
    const RemoteCommand command = parseRemoteCommand(line);
    switch (command.action) {
    case RemoteAction::RunPreview:
        applySettings();
        updatePreview();
        break;
    case RemoteAction::SavePreview:
        savePreviewHistogram(command.path);
        break;
    case RemoteAction::RunCounters:
        on_intRunButton_clicked();
        break;
    case RemoteAction::SaveCounters:
        saveIntensities(command.path);
        break;
    case RemoteAction::RunHistograms:
        on_acqRunButton_clicked();
        break;
    case RemoteAction::SaveHistograms:
        saveAcquisition(command.path, ui->checkBinary->isChecked());
        break;
    case RemoteAction::LoadConfig: {
        SettingsFile settings(command.path);
        readSettings(&settings);
        break;
    }
    case RemoteAction::Unknown:
        break;
    }
    // A client that went away during the command gets no reply, silently.
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->write(remoteReply(command, line));
}
