// Intel HEX files: "Load image" fills the image buffer, "Save flash" stores
// the flash content last read back.
#include "mainwindow.h"

#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

#include <iostream>

#include "intelhex.h"
#include "settingsfile.h"
#include "ui_mainwindow.h"

void MainWindow::on_fwLoad_clicked()
{
    const QString name = QFileDialog::getOpenFileName(
        this, QStringLiteral("Choose settings file"), lastPath, QString());
    if (name.isEmpty())
        return;
    lastPath = QFileInfo(name).path();

    // A file that cannot be opened reads as one without any line: the
    // loading ends at once with an empty image.
    intelhex::HexReadResult result;
    QFile file(name);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QByteArray text = file.readAll();
        file.close();
        result = intelhex::readIntelHex(text.toStdString(), image);
    } else {
        image.clear();
    }
    if (!result.ok()) {
        std::cout << intelhex::errorMessage(result.error) << result.line << std::endl;
        return;
    }
    std::cout << image.size() << " bytes image loaded." << std::endl;
    ui->fwWrite->setEnabled(true);
    ui->fwVerify->setEnabled(true);
}

void MainWindow::on_fwSave_clicked()
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd_hhmmss"));
    const QString proposed = fileDirectory(lastPath) + QStringLiteral("/fw_%1.ihex").arg(stamp);
    const QString name = QFileDialog::getSaveFileName(
        this, QStringLiteral("Choose save file name"), proposed, QString());
    if (name.isEmpty())
        return;
    lastPath = QFileInfo(name).path();

    QFile file(name);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        const std::string text = intelhex::writeIntelHex(readback);
        file.write(text.data(), qint64(text.size()));
        file.close();
    }
    std::cout << name.toUtf8().toStdString() << " written." << std::endl;
}
