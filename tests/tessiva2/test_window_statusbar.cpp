// Tessiva2's status bar: a problem shown there can be read from its start,
// beside the intensity label, whether it came before the window was shown
// or while it is.
#include "windowtest.h"

#include <QStatusBar>

class TestWindowStatusBar : public Tessiva2WindowTest {
    Q_OBJECT

    QLabel* intensityLabel()
    {
        for (QLabel* label : window->statusBar()->findChildren<QLabel*>()) {
            if (label->text().startsWith("Intensity:"))
                return label;
        }
        return nullptr;
    }

    // Empty when the status bar shows `message` from its start without the
    // intensity label over it or hidden by it; else what is wrong.
    QString problem(const QString& message)
    {
        QStatusBar* bar = window->statusBar();
        if (bar->currentMessage() != message)
            return "the status bar shows \"" + bar->currentMessage() + "\"";
        QLabel* label = intensityLabel();
        if (!label || !label->isVisible())
            return "the intensity label is not shown with the message";
        const int textEnd = bar->fontMetrics().horizontalAdvance(message);
        if (label->geometry().left() < textEnd)
            return QString("the intensity label at x %1 lies over the message, which runs to x %2")
                .arg(label->geometry().left())
                .arg(textEnd);
        return QString();
    }

private slots:
    void init() { enterWorkspace(); }
    void cleanup() { leaveWorkspace(); }

    void problemShownWhileTheWindowIsShown()
    {
        buildWithDefaults();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        sim::board().config().lostDevice = true;
        invoke("statusTimeout");
        const QString missing = lastLogLine();
        QTRY_VERIFY2(problem(missing).isEmpty(), qPrintable(problem(missing)));
    }

    void problemShownBeforeTheWindowIsShown()
    {
        buildWithDefaults();
        sim::board().config().lostDevice = true;
        invoke("statusTimeout");
        const QString shown = lastLogLine();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY2(problem(shown).isEmpty(), qPrintable(problem(shown)));
    }
};

QTEST_MAIN(TestWindowStatusBar)
#include "test_window_statusbar.moc"
