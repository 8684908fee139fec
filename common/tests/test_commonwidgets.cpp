// The widget helpers of the acquisition windows: the warning mark.
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QTest>

#include "warningmark.h"

class TestCommonWidgets : public QObject {
    Q_OBJECT

private slots:
    void warningMarkShowsThePictureAndClearsToAnEmptyPixmap();
};

void TestCommonWidgets::warningMarkShowsThePictureAndClearsToAnEmptyPixmap()
{
    const QImage warning = QIcon(":/warning.svg").pixmap(24, 24).toImage();
    QVERIFY2(!warning.isNull(), "the resources hold no warning picture");

    QLabel label;
    // Shown and cleared repeatedly, from both states: each call leaves only
    // what it was asked for.
    for (const bool warn : {true, true, false, false, true, false}) {
        showWarningMark(&label, warn);
        const QPixmap shown = label.pixmap(Qt::ReturnByValue);
        if (warn) {
            QCOMPARE(shown.size(), QSize(24, 24));
            QCOMPARE(shown.toImage(), warning);
        } else {
            QVERIFY2(shown.isNull(), "a cleared mark still holds a picture");
        }
    }
}

QTEST_MAIN(TestCommonWidgets)
#include "test_commonwidgets.moc"
