// Renders Quorrel's main-window form offscreen to a PNG, with a few console
// lines, so it can be looked at, and lists the texts that do not fit. Not a
// test.
//   QT_QPA_PLATFORM=offscreen quorrel_form_shot OUTFILE.png
#include "ui_mainwindow.h"

#include "desktopscaling.h"
#include "formfit.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

#include <cstdio>

int main(int argc, char** argv)
{
    // Scaled as the programs are, at the desktop scale QT_FONT_DPI gives.
    enableDesktopScaling();
    QApplication app(argc, argv);
    const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("quorrel.png");

    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);
    window.setWindowTitle(QStringLiteral("Quorrel"));
    window.statusBar()->addWidget(new QLabel(QStringLiteral("Connected")), 0);
    ui.labelOnOff->setText(QStringLiteral("Connected"));
    ui.console->appendPlainText(QStringLiteral("FPGA timestamp: 26120100\nWriting: ...\n"
                                               "Status: 0x00\n1000 bytes written."));
    window.show();
    QApplication::processEvents();

    for (const QString& line : cutOffParts(window))
        std::printf("cut off: %s\n", qPrintable(line));
    if (!window.grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("%s\n", qPrintable(file));
    return 0;
}
