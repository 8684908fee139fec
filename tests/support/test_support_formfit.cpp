// The finder of cut-off form parts on a small form of its own: which
// captions and boxes it reports, on every page of a tab widget.
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "formfit.h"

namespace {

// Makes a text widget named and placed by hand, so that report lines can be matched to it by
// object name.
template <class T>
T *placed(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *w = new T(text, parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(geometry);
    return w;
}

// The object names at the start of the lines.
QStringList names(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines)
        out << line.section(' ', 0, 0);
    // Sorted, so that the comparison does not depend on the order the finder reports in.
    out.sort();
    return out;
}

}  // namespace

class TestFormFit : public QObject {
    Q_OBJECT

private slots:
    void reportsWhatIsCutOnEveryPage()
    {
        QWidget window;
        window.resize(400, 300);
        window.setFont(QFont(window.font().family(), 9));
        const QString caption = QStringLiteral("Length of acquisition window:");
        // The caption's advance at 9 points plus 40 pixels, so a label this wide holds it while
        // widths of 60 or 40 cut it.
        const int wide = QFontMetrics(window.font()).horizontalAdvance(caption) + 40;

        auto *tabs = new QTabWidget(&window);
        tabs->setObjectName("tabs");
        tabs->setGeometry(0, 0, 400, 300);
        auto *first = new QWidget;
        first->setObjectName("first");
        auto *second = new QWidget;
        second->setObjectName("second");
        tabs->addTab(first, "First");
        tabs->addTab(second, "Second");

        placed<QLabel>(first, "fits", caption, QRect(0, 0, wide, 20));
        placed<QLabel>(first, "narrow", caption, QRect(0, 30, 60, 20));
        // Five pixels high cannot hold a line of text, so this label is expected in the report.
        placed<QLabel>(first, "low", caption, QRect(0, 60, wide, 5));
        placed<QLabel>(first, "twoLines", caption + "\n" + caption, QRect(0, 70, wide, 20));
        // Wrapped into 60 by 40 pixels, the caption is expected not to be reported.
        auto *wrapping = placed<QLabel>(first, "wrapping", caption, QRect(0, 100, 60, 40));
        wrapping->setWordWrap(true);
        // Far too narrow, but hidden, and so expected to be left out.
        auto *hidden = placed<QLabel>(first, "hidden", caption, QRect(0, 150, 20, 20));
        hidden->hide();
        placed<QCheckBox>(first, "checkFits", caption, QRect(0, 180, wide + 30, 20));
        // Wide enough for the text alone, not for the box in front of it.
        placed<QCheckBox>(first, "checkNarrow", caption, QRect(0, 200, wide - 30, 20));
        placed<QPushButton>(first, "buttonNarrow", caption, QRect(100, 220, 50, 30));
        // "&&" shows as one '&', so "&Run" fits in 90 pixels and is not reported.
        placed<QPushButton>(first, "buttonAmpersand", "&&Run", QRect(200, 220, 90, 30));

        // Past its group: a box is cut, a caption only when its text is.
        auto *group = new QGroupBox("Group", second);
        group->setObjectName("group");
        group->setGeometry(0, 0, 300, 200);
        auto *list = new QListWidget(group);
        list->setObjectName("listPast");
        // Reaches 230 pixels down inside a group 200 high, so the list is reported as a box past
        // its group.
        list->setGeometry(10, 30, 200, 200);
        // Ends past the 300-wide group, but "ns" fits in the part inside, so it is not reported.
        placed<QLabel>(group, "labelPastRoomInside", "ns", QRect(250, 10, 100, 20));
        placed<QLabel>(group, "labelPastTextCut", caption, QRect(250, 40, wide, 20));
        placed<QLabel>(second, "pageLabelNarrow", caption, QRect(0, 220, 40, 20));

        // The second page is current, yet the report still covers the first page's parts; the
        // check after the call shows the finder leaves the current page as it was.
        tabs->setCurrentIndex(1);
        const QStringList cut = cutOffParts(window);
        QCOMPARE(names(cut), (QStringList{"buttonNarrow", "checkNarrow", "labelPastTextCut",
                                          "listPast", "low", "narrow", "pageLabelNarrow",
                                          "twoLines"}));
        QCOMPARE(tabs->currentIndex(), 1);
        // The line for "narrow" must quote its caption and say what room it needs.
        for (const QString &line : cut)
            if (line.startsWith("narrow "))
                QVERIFY2(line.contains("\"Length of acquisition window:\" needs"), qPrintable(line));
    }
};

QTEST_MAIN(TestFormFit)
#include "test_support_formfit.moc"
