// Renders each page of Tessiva2's main window offscreen to a PNG, the window
// built on the simulated board with the reset settings, so the pages can be
// looked at as a user meets them. Lists the captions that do not fit. Not a
// test.
//   QT_QPA_PLATFORM=offscreen tessiva2_form_shots OUTDIR
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <iostream>

#include "board.h"
#include "desktopscaling.h"
#include "formfit.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "sensorcontrol.h"

int main(int argc, char** argv)
{
    // Scaled as the programs are, at the desktop scale QT_FONT_DPI gives.
    enableDesktopScaling();
    QApplication app(argc, argv);
    const QString outDir = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".")).absolutePath();
    QDir().mkpath(outDir);
    // The window reads and writes settings.txt in the working directory.
    QTemporaryDir work;
    QDir::setCurrent(work.path());

    sim::SimConfig config;
    config.program = sim::Program::Tessiva2;
    sim::reset(config);
    SensorControl sensor(&std::cerr);
    ModalAnswerer answers;
    answers.press(QMessageBox::Yes);   // "Reset settings": a first start
    MainWindow window(&sensor);
    window.show();
    QApplication::processEvents();

    for (const QString& line : cutOffParts(window))
        std::printf("cut off: %s\n", qPrintable(line));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    int failures = 0;
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        const QString file = QStringLiteral("%1/page%2_%3.png").arg(outDir).arg(i).arg(tabs->widget(i)->objectName());
        if (!window.grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
    }
    QDir::setCurrent(QDir::tempPath());
    return failures == 0 ? 0 : 1;
}
