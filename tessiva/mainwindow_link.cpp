// How each operation on the link ends: a failed one is counted with its
// cause, for the remote reply and the batch run, and the connection
// display follows the link's state.
#include "mainwindow.h"

#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "failurecause.h"
#include "ui_mainwindow.h"

bool MainWindow::endOperation(LinkOperation &op)
{
    const bool inStep = op.finish();
    if (!inStep) {
        ++failedOperations;
        lastOperationCause = op.cause();
        if (lastOperationCause.empty())
            lastOperationCause = failureCause(link);
    }
    answersInStep = inStep;
    showLinkState();
    return inStep;
}

QString MainWindow::linkStateText() const
{
    if (boardConnected && link.isOk() && answersInStep)
        return QStringLiteral("Connected");
    // No camera (none at the open, or one unplugged since) is plainly not
    // connected; a link that is there but unusable says why.
    if (link.deviceMissing())
        return QStringLiteral("Not connected");
    if (!link.isOk())
        return QStringLiteral("Not connected (%1)")
            .arg(QString::fromStdString(failureCause(link)));
    if (!answersInStep && !lastOperationCause.empty())
        return QStringLiteral("Not connected (%1)").arg(QString::fromStdString(lastOperationCause));
    return QStringLiteral("Not connected");
}

void MainWindow::showLinkState()
{
    const QString text = linkStateText();
    setLinkDisplay(text == QLatin1String("Connected"), text);
}

void MainWindow::setLinkDisplay(bool on, const QString &text)
{
    const QString picture = on ? QStringLiteral(":/USBon.svg") : QStringLiteral(":/USBoff.svg");
    setUsbStatusPicture(picture);
    ui->statusOnOff->setPixmap(QIcon(picture).pixmap(QSize(45, 45), QIcon::Normal));
    ui->labelOnOff->setText(text);
    usbStatusLabel->setToolTip(text);
    if (linkStateLabel) {
        // The status bar says the state in words while it is not the
        // green one: the picture alone would not tell why.
        linkStateLabel->setText(on ? QString() : text);
        linkStateLabel->setVisible(!on);
    }
}
