// Intel HEX files: "Load image" fills the image buffer, "Save flash" stores
// the flash content last read back.
#include "mainwindow.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

#include <fstream>
#include <iostream>

#include "filesave.h"
#include "intelhex.h"
#include "ui_mainwindow.h"

void MainWindow::on_fwLoad_clicked()
{
    const QString name = QFileDialog::getOpenFileName(
        this, QStringLiteral("Choose settings file"), lastPath, QString());
    if (name.isEmpty())
        return;
    lastPath = QFileInfo(name).path();
    const std::string path = name.toUtf8().toStdString();

    // The image is replaced only by a file that loaded whole: on any
    // failure the previous image, and what the buttons allow, stay.
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        std::cout << path << " cannot be opened" << std::endl;
        return;
    }
    std::vector<uint8_t> loaded;
    const intelhex::HexReadResult result = intelhex::readIntelHex(file, loaded);
    if (!result.ok()) {
        std::cout << intelhex::errorMessage(result.error) << result.line << std::endl;
        return;
    }
    // Without an end record the file counts only when it was read to its
    // end: a read that broke off early looks like the end of the file.
    if (!result.endRecord && qint64(result.bytesRead) != QFileInfo(name).size()) {
        std::cout << path << " could not be read whole" << std::endl;
        return;
    }
    image.swap(loaded);
    std::cout << image.size() << " bytes image loaded." << std::endl;
    ui->fwWrite->setEnabled(true);
    ui->fwVerify->setEnabled(true);
}

void MainWindow::on_fwSave_clicked()
{
    // Only what the flash holds now is saved: after an erase, a write, a
    // reset or a broken read the flash is read again first.
    if (!readbackValid) {
        on_fwRead_clicked();
        if (!readbackValid) {
            std::cout << "Flash not saved" << std::endl;
            return;
        }
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd_hhmmss"));
    const QString proposed = lastPath + QStringLiteral("/fw_%1.ihex").arg(stamp);
    const QString name = QFileDialog::getSaveFileName(
        this, QStringLiteral("Choose save file name"), proposed, QString());
    if (name.isEmpty())
        return;
    lastPath = QFileInfo(name).path();

    const std::string text = intelhex::writeIntelHex(readback);
    if (!writeWholeFile(name, QByteArray::fromRawData(text.data(), int(text.size())))) {
        reportUnwritten(this, name);
        return;
    }
    std::cout << name.toUtf8().toStdString() << " written." << std::endl;
}
