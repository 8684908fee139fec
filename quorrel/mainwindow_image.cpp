// Intel HEX files: "Load image" fills the image buffer, "Save flash" stores
// the flash content last read back.
#include "mainwindow.h"

#include <QFileDialog>
#include <QPushButton>

#include <iostream>

#include "filenames.h"
#include "filesave.h"
#include "filewriter.h"
#include "imagefile.h"
#include "intelhex.h"
#include "pathcheck.h"
#include "savedialog.h"
#include "ui_mainwindow.h"

void MainWindow::on_fwLoad_clicked()
{
    const QString name = QFileDialog::getOpenFileName(
        this, QStringLiteral("Choose settings file"), lastPath, QString());
    if (name.isEmpty())
        return;
    lastPath = directoryOf(name);
    // A pipe or a device would hold the window until another process
    // writes to it.
    const QString special = specialFileProblem(name);
    if (!special.isEmpty()) {
        std::cout << special.toUtf8().toStdString() << std::endl;
        return;
    }

    // The image is replaced only by a file that loaded whole: on any
    // failure the previous image, and what the buttons allow, stay.
    const intelhex::ImageLoad load = intelhex::loadImageFile(name.toUtf8().toStdString(), image);
    std::cout << load.message << std::endl;
    if (!load.ok)
        return;
    ui->fwWrite->setEnabled(true);
    ui->fwVerify->setEnabled(true);
}

void MainWindow::on_fwSave_clicked()
{
    // Only what the flash holds now is saved: after an erase, a write, a
    // reset or a broken read the flash is read again first.
    if (!readbackValid) {
        // The read is the step of this click; a lost link is named after
        // the save's own line.
        runStep([this] {
            readBack();
            if (!readbackValid)
                std::cout << "Flash not saved" << std::endl;
        });
        if (!readbackValid)
            return;
    }
    const QString name =
        chooseSaveFile(this, lastPath, QStringLiteral("fw"), QStringLiteral("ihex"));
    if (name.isEmpty())
        return;

    const std::string text = intelhex::writeIntelHex(readback);
    const QString cause = writeFileCause(name, true, [&](QIODevice& file) {
        return file.write(text.data(), qint64(text.size())) == qint64(text.size());
    });
    if (!cause.isEmpty()) {
        reportUnwritten(this, name, cause);
        return;
    }
    std::cout << name.toUtf8().toStdString() << " written." << std::endl;
}
