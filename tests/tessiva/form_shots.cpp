// Renders each page of Tessiva's main-window form offscreen to a PNG, with
// the drawings, button icons and warning marks put in as the window puts
// them, so the pages can be looked at. Not a test.
//   QT_QPA_PLATFORM=offscreen tessiva_form_shots OUTDIR
#include "desktopscaling.h"
#include "formfit.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMainWindow>
#include <QStatusBar>

#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    // Scaled as the programs are, at the desktop scale QT_FONT_DPI gives.
    enableDesktopScaling();
    QApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(outDir);

    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);

    ui.acqBg->load(QStringLiteral(":/MuxStateMachine.svg"));
    ui.refBg->load(QStringLiteral(":/MuxClock.svg"));
    ui.histBg->load(QStringLiteral(":/MuxTriggerRef.svg"));
    ui.procBg->load(QStringLiteral(":/MuxProcessing.svg"));
    for (QPushButton *b : {ui.extButton, ui.trigSrcButton}) {
        b->setIcon(QIcon(QStringLiteral(":/IntClock.svg")));
        b->setIconSize(QSize(40, 100));
    }
    const std::pair<QPushButton *, const char *> previewButtons[] = {
        {ui.startPreviewButton, ":/Start.svg"},
        {ui.savePreviewButton, ":/Save.svg"},
        {ui.resetDisplayButton, ":/Reset.svg"}};
    for (const auto &[button, file] : previewButtons) {
        button->setIcon(QIcon(QString::fromLatin1(file)));
        button->setIconSize(QSize(45, 45));
    }
    ui.statusOnOff->setPixmap(QIcon(QStringLiteral(":/USBoff.svg")).pixmap(45, 45));
    for (int p = 0; p < 256; ++p) {
        auto *item = new QListWidgetItem(QString::number(p), ui.maskList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // Every warning holder shows its mark, to check where the marks land.
    const QPixmap warning = QIcon(QStringLiteral(":/warning.svg")).pixmap(24, 24);
    for (QLabel *l : {ui.triggerWarning, ui.clkDivWarning, ui.extClkWarning, ui.trigFreqWarning,
                      ui.rawHistLengthWarning, ui.procSegmentsWarning, ui.procLengthWarning})
        l->setPixmap(warning);
    // The Run buttons carry the mark after a run that did not complete.
    for (QPushButton *b : {ui.acqRunButton, ui.intRunButton}) {
        b->setIcon(QIcon(warning));
        b->setIconSize(QSize(24, 24));
    }
    std::vector<uint32_t> counts(256);
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] = uint32_t(1000 + 800 * ((i * 37) % 17) / 16);
    ui.intensityBar->dataChanged(counts);
    ui.verticalIntensity->dataChanged({10, 40, 80, 20, 60, 5, 90, 30});
    window.statusBar()->showMessage(QStringLiteral("Histogram: 0, Intensity: 0"));

    window.resize(1297, 835);
    window.show();
    for (const QString &line : cutOffParts(window))
        std::printf("cut off: %s\n", qPrintable(line));
    int failures = 0;
    for (int i = 0; i < ui.tabWidget->count(); ++i) {
        ui.tabWidget->setCurrentIndex(i);
        QApplication::processEvents();
        const QString file = QStringLiteral("%1/page%2_%3.png").arg(outDir).arg(i).arg(ui.tabWidget->widget(i)->objectName());
        if (!window.grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
    }
    return failures == 0 ? 0 : 1;
}
