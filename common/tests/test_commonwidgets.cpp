// The widget helpers of the programs' windows: the warning mark, the filter
// that keeps Return in the editors and the save dialog.
#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QTest>

#include "editorkeys.h"
#include "modalanswerer.h"
#include "savedialog.h"
#include "warningmark.h"

// These tests need a running widget application, since labels, shortcuts and file dialogs are
// created.
class TestCommonWidgets : public QObject {
    Q_OBJECT

private slots:
    void warningMarkShowsThePictureAndClearsToAnEmptyPixmap();
    void returnStaysInEditors_data();
    void returnStaysInEditors();
    void saveDialogProposesAStampedNameAndKeepsTheChosenDirectory();
};

void TestCommonWidgets::warningMarkShowsThePictureAndClearsToAnEmptyPixmap()
{
    // The reference image comes from the same resource at 24 by 24, so each shown mark must match
    // it pixel for pixel.
    const QImage warning = QIcon(":/warning.svg").pixmap(24, 24).toImage();
    QVERIFY2(!warning.isNull(), "the resources hold no warning picture");

    QLabel label;
    // Shown and cleared repeatedly, from both states: each call leaves only
    // what it was asked for.
    for (const bool warn : {true, true, false, false, true, false}) {
        showWarningMark(&label, warn);
        // Qt::ReturnByValue asks QLabel for a copy of its pixmap, which is null when none is set.
        const QPixmap shown = label.pixmap(Qt::ReturnByValue);
        if (warn) {
            QCOMPARE(shown.size(), QSize(24, 24));
            QCOMPARE(shown.toImage(), warning);
        } else {
            QVERIFY2(shown.isNull(), "a cleared mark still holds a picture");
        }
    }
}

// Each row names the widget to focus, by object name or "window" for the top-level widget, the key
// to press, and whether a window shortcut for that key should fire.
void TestCommonWidgets::returnStaysInEditors_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shortcutRuns");

    QTest::newRow("Return in a spin box") << "spin" << int(Qt::Key_Return) << false;
    QTest::newRow("Enter in a spin box") << "spin" << int(Qt::Key_Enter) << false;
    QTest::newRow("Return in a line edit") << "edit" << int(Qt::Key_Return) << false;
    // A read-only display takes no typing: the window's key still works.
    QTest::newRow("Return in a read-only line edit") << "display" << int(Qt::Key_Return) << true;
    QTest::newRow("Return on a plain widget") << "window" << int(Qt::Key_Return) << true;
    QTest::newRow("other keys in a spin box pass") << "spin" << int(Qt::Key_F5) << true;
}

void TestCommonWidgets::returnStaysInEditors()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, shortcutRuns);

    QWidget window;
    // Without StrongFocus the bare window could not take focus, and the plain-widget row would
    // fail its hasFocus check.
    window.setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(&window);
    auto *spin = new QSpinBox;
    spin->setObjectName("spin");
    auto *edit = new QLineEdit;
    edit->setObjectName("edit");
    auto *display = new QLineEdit;
    display->setObjectName("display");
    display->setReadOnly(true);
    layout->addWidget(spin);
    layout->addWidget(edit);
    layout->addWidget(display);
    int runs = 0;
    // Return, Enter and F5 each get a shortcut that adds to the one counter, so a single key press
    // can raise it to at most 1.
    for (const QKeySequence &sequence : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter),
                                         QKeySequence(Qt::Key_F5)}) {
        auto *shortcut = new QShortcut(sequence, &window);
        // WindowShortcut lets the shortcut fire while any child of the window has focus, which is
        // the case the editors must hold back.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, [&runs] { ++runs; });
    }
    keepReturnInEditors(&window);

    window.show();
    // Shortcuts and focus act only in the active window, so the test waits until the window is
    // reported active before pressing the key.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget *target = focus == "window" ? &window : window.findChild<QWidget *>(focus);
    target->setFocus();
    QVERIFY(target->hasFocus());
    QTest::keyClick(target, Qt::Key(key));
    // Zero means the filter kept the key in the focused editor; one means it reached the window.
    QCOMPARE(runs, shortcutRuns ? 1 : 0);
}

void TestCommonWidgets::saveDialogProposesAStampedNameAndKeepsTheChosenDirectory()
{
    QTemporaryDir start;
    QTemporaryDir other;
    QVERIFY(start.isValid() && other.isValid());
    QWidget parent;
    // The answerer answers each modal dialog as told beforehand and records in seen what each
    // dialog showed.
    ModalAnswerer answerer;
    QString lastPath = start.path();

    // Cancelled: nothing chosen, the last path stays.
    answerer.cancel();
    // lastPath is passed by reference and is left as it was when the dialog is cancelled.
    QCOMPARE(chooseSaveFile(&parent, lastPath, "settings", "txt"), QString());
    QCOMPARE(lastPath, start.path());

    const QString chosen = other.filePath("mine.txt");
    answerer.choose(chosen);
    // After a choice lastPath becomes the folder of the chosen file, not the folder the dialog
    // opened in.
    QCOMPARE(chooseSaveFile(&parent, lastPath, "int", "dat", "yyMMdd_hhmmss_zzz"), chosen);
    QCOMPARE(lastPath, other.path());

    QCOMPARE(answerer.seen.size(), 2);
    for (const ModalAnswerer::Seen &dialog : answerer.seen) {
        QVERIFY(!dialog.question);
        QCOMPARE(dialog.title, QString("Choose save file name"));
    }
    // Both dialogs were opened while lastPath still named the start folder, since the cancel left
    // it there, so both proposals lie in it.
    const QString settings = QDir(answerer.seen[0].directory).filePath(answerer.seen[0].proposedFile);
    const QString run = QDir(answerer.seen[1].directory).filePath(answerer.seen[1].proposedFile);
    // The temporary path is escaped because it may hold characters that are special in regular
    // expressions.
    const QString dir = QRegularExpression::escape(start.path());
    QVERIFY2(QRegularExpression("^" + dir + "/settings_\\d{6}_\\d{6}\\.txt$").match(settings).hasMatch(),
             qPrintable(settings));
    // With the yyMMdd_hhmmss_zzz format the stamp gains a third group of three millisecond digits.
    QVERIFY2(QRegularExpression("^" + dir + "/int_\\d{6}_\\d{6}_\\d{3}\\.dat$").match(run).hasMatch(),
             qPrintable(run));
}

// QTEST_MAIN builds a QApplication, which the widgets and dialogs require.
QTEST_MAIN(TestCommonWidgets)
#include "test_commonwidgets.moc"
