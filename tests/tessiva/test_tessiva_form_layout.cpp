// Tessiva's main-window form laid out: the children of each fixed-position
// container in creation order and the focus chain it fixes, the diagram
// pages and the statistics table, the layout limits on resizing, and no
// control covered by another.
#include "formtest.h"

#include <QApplication>
#include <QSvgRenderer>
#include <QTest>

namespace {

// Children of each fixed-position container, in creation order.
struct ChildrenRow {
    const char *parent;
    // Expected object names of the container's widget children, in QObject::children() order.
    // Non-widget children are skipped before comparing, so layouts and other plain objects never
    // count.
    QStringList children;
};
// Two tests read this table. childrenAreCreatedInTheirOrder compares each list exactly, and
// noControlIsCoveredByAnother checks every pair inside one list for overlap. A widget added to one
// of these containers therefore needs its name added here, at its position among its siblings.
const ChildrenRow kCreationOrder[] = {
    {"groupBox",
     {"startPreviewButton", "histLabel", "savePreviewButton", "resetDisplayButton", "histField",
      "waitCyclesLabel", "checkFixX", "checkFixY", "prevFrequency", "checkAutoUpdate", "ms_2",
      "checkMouseOver", "persistenceLabel", "persistenceField", "acqRunButton", "acqSaveButton",
      "dataSizeDisp", "label_8", "waitCyclesLabel_2", "waitCyclesDisp", "checkBinary"}},
    {"tabIntensity",
     {"label_3", "label_5", "label_7", "intTime", "intDelayLabel", "intDelay", "intCycles", "intTimeLabel",
      "label_11", "checkIntBinary", "intSaveButton", "intRunButton", "label_12"}},
    {"acqBg",
     {"acqCycles", "label", "acqSync", "acqDelay", "label_2", "acqDelayLabel", "label_4", "acqTime",
      "acqTimeLabel", "acqMuxSwitch", "acqMemSwitch", "acqReadMem", "label_6", "acqMemSwitchButton",
      "acqReadMemButton", "acqMuxInit", "label_9", "label_10", "bufSizeDisp", "triggerWarning", "maskLabel",
      "maskList", "maskResetButton", "syncSigCombo"}},
    {"refBg",
     {"checkExternalClock", "refClkCombo", "extButton", "clkDiv", "outLabel", "tdcLabel", "modLabel",
      "refLabel", "mhz", "clockFrequencyDisplay", "clkDivWarning", "extClkWarning", "checkTrigSrc",
      "trigSrcButton", "trigFreqLabel", "trigFreqWarning", "clkHigh", "clkDivLabel", "clkHighLabel"}},
    {"histBg",
     {"globalOffset", "configLabel_3", "configLabel_4", "periodLength", "configLabel_6", "refCombo",
      "configLabel_2", "rawHistLength", "rawHistLengthWarning", "histCompCheck", "memoryModeCombo",
      "configLabel_7", "configLabel_8"}},
    {"procBg",
     {"procOutLength", "procInSegments", "configLabel_17", "configLabel_18", "procInLength", "configLabel_19",
      "procOutSegments", "configLabel_20", "procSegmentsWarning", "procButton", "configLabel_21", "procLength",
      "procLengthWarning", "procWriteButton", "procResetButton", "statsDisplay", "endHistLength",
      "configLabel_5", "procSaveButton", "procLoadButton", "configLabel_22", "rotAlignButton", "rotSaveButton",
      "rotResetButton", "rotLoadButton", "configLabel_9", "configLabel_10", "histLabel_2", "rotField",
      "rotHistField", "histLabel_3", "procDataLoadButton", "procProgSaveButton", "procPerPixel",
      "procDataSaveButton", "rotPosField", "histLabel_4"}},
    {"tabNet", {"netPort", "label_23", "netListen", "netClose"}},
    {"USBactivities",
     {"statusOnOff", "labelOnOff", "usbResetButton", "USBlist", "resetSettings", "saveSettings",
      "loadSettings"}},
};

// The inputs in keyboard focus order across the whole window: the pages in
// index order, each in creation order, then the group with the save button
// moved directly behind the start button.
const QStringList kFocusOrder = {
    "intTime", "intDelay", "intCycles", "checkIntBinary", "intSaveButton", "intRunButton",
    "acqCycles", "acqSync", "acqDelay", "acqTime", "acqMuxSwitch", "acqMemSwitch", "acqReadMem",
    "acqMemSwitchButton", "acqReadMemButton", "acqMuxInit", "maskList", "maskResetButton", "syncSigCombo",
    "checkExternalClock", "refClkCombo", "extButton", "clkDiv", "clockFrequencyDisplay", "checkTrigSrc",
    "trigSrcButton", "clkHigh",
    "globalOffset", "periodLength", "refCombo", "rawHistLength", "histCompCheck", "memoryModeCombo",
    "procOutLength", "procInSegments", "procInLength", "procOutSegments", "procButton", "procLength",
    "procWriteButton", "procResetButton", "statsDisplay", "endHistLength", "procSaveButton", "procLoadButton",
    "rotAlignButton", "rotSaveButton", "rotResetButton", "rotLoadButton", "rotField", "rotHistField",
    "procDataLoadButton", "procProgSaveButton", "procPerPixel", "procDataSaveButton", "rotPosField",
    "statsChoose", "statsTable",
    "netPort", "netListen", "netClose",
    "usbResetButton", "USBlist", "resetSettings", "saveSettings", "loadSettings",
    "startPreviewButton", "savePreviewButton", "resetDisplayButton", "histField", "checkFixX", "checkFixY",
    "prevFrequency", "checkAutoUpdate", "checkMouseOver", "persistenceField", "acqRunButton",
    "acqSaveButton", "checkBinary",
};

}  // namespace

// Each slot works on the form through the window, ui and find members of the base class.
class FormLayoutTest : public TessivaFormTest
{
    Q_OBJECT

private slots:
    // QtTest calls init before and cleanup after every test slot, so each slot runs between its
    // own setUpForm and tearDownForm calls.
    void init() { setUpForm(); }
    void cleanup() { tearDownForm(); }

    // The lists are compared exactly, so a missing, extra or reordered widget fails with QCOMPARE
    // printing both lists.
    void childrenAreCreatedInTheirOrder()
    {
        for (const ChildrenRow &r : kCreationOrder) {
            QWidget *parent = find<QWidget>(r.parent);
            // Stops the slot with the missing container's name before the null pointer is used.
            QVERIFY2(parent, r.parent);
            QStringList children;
            // children() lists objects in the order they were parented, but raising or lowering a
            // widget moves it within this list, so stacking changes also show up here.
            for (QObject *c : parent->children())
                if (c->isWidgetType())
                    children << c->objectName();
            QCOMPARE(children, r.children);
        }
    }

    // Walks the whole focus cycle starting from the window and keeps only the listed inputs.
    // Labels and other widgets in the chain are ignored, so only the relative order of the inputs
    // is checked.
    void focusChainFollowsCreationOrder()
    {
        // An input missing from the window can never enter the chain, so it shows up as a shorter
        // chain in the comparison.
        const QSet<QString> inputs(kFocusOrder.begin(), kFocusOrder.end());
        QStringList chain;
        QWidget *w = window.get();
        // A do-while takes the first step before testing the stop condition. A plain while loop
        // would end at once, because w starts out equal to the window.
        do {
            w = w->nextInFocusChain();
            if (inputs.contains(w->objectName()))
                chain << w->objectName();
        } while (w != window.get());
        // The exact match comes before the policy check, because a widget can sit in the chain yet
        // be skipped by Tab when its focusPolicy lacks TabFocus.
        QCOMPARE(chain, kFocusOrder);
        // Every listed input takes the keyboard focus by Tab.
        for (const QString &name : kFocusOrder)
            QVERIFY2(window->findChild<QWidget *>(name)->focusPolicy() & Qt::TabFocus, qPrintable(name));
    }

    // Each of the four diagram pages is a vertical layout with exactly two items: the drawing,
    // pinned to 1000x600, then an expanding spacer below it.
    void diagramPagesHoldAFixedDrawingAndASpacer()
    {
        struct Diagram {
            QWidget *page;
            QVBoxLayout *layout;
            QSvgWidget *drawing;
            QSpacerItem *spacer;
            // Expected sizeHint height of the spacer: 40 on the reference page, 141 on the others.
            // The width is 20 in every case.
            int spacerHeight;
        };
        const Diagram diagrams[] = {
            {ui->tabAcq, ui->verticalLayout_2, ui->acqBg, ui->verticalSpacer, 141},
            {ui->tabRef, ui->verticalLayout_3, ui->refBg, ui->verticalSpacer_2, 40},
            {ui->tabHist, ui->verticalLayout_5, ui->histBg, ui->verticalSpacer_3, 141},
            {ui->tabProc, ui->verticalLayout_6, ui->procBg, ui->verticalSpacer_4, 141},
        };
        for (const Diagram &d : diagrams) {
            QCOMPARE(d.page->layout(), d.layout);
            QCOMPARE(d.layout->spacing(), 6);
            QCOMPARE(d.layout->contentsMargins(), QMargins(11, 11, 11, 11));
            // The count is checked first so that both itemAt calls address existing items.
            QCOMPARE(d.layout->count(), 2);
            QCOMPARE(d.layout->itemAt(0)->widget(), d.drawing);
            QCOMPARE(d.layout->itemAt(1)->spacerItem(), d.spacer);
            // Equal minimum and maximum sizes plus a Fixed policy in both directions keep the
            // drawing at 1000x600 whatever the window size. The resize test checks this again
            // after resizing.
            QCOMPARE(d.drawing->minimumSize(), QSize(1000, 600));
            QCOMPARE(d.drawing->maximumSize(), QSize(1000, 600));
            QCOMPARE(d.drawing->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
            QCOMPARE(d.drawing->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
            QCOMPARE(d.spacer->sizeHint(), QSize(20, d.spacerHeight));
            QCOMPARE(d.spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
            QCOMPARE(d.spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
            // The window loads the drawing; the form leaves it empty.
            QVERIFY(!d.drawing->renderer()->isValid());
        }
    }

    // Statistics page: label and chooser side by side on row 0, nothing on row 1, and the table on
    // row 2 across both columns.
    void statisticsTableSpansBothColumnsUnderAnEmptyRow()
    {
        QGridLayout *grid = ui->gridLayout;
        QCOMPARE(ui->tabStats->layout(), grid);
        QCOMPARE(grid->spacing(), 6);
        QCOMPARE(grid->contentsMargins(), QMargins(11, 11, 11, 11));
        // Returns row, column, rowSpan and columnSpan as one list, so a single QCOMPARE shows all
        // four. For example, {2, 0, 1, 2} means row 2, column 0, one row high and two columns
        // wide.
        auto cell = [grid](QWidget *w) {
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(grid->indexOf(w), &row, &column, &rowSpan, &columnSpan);
            return QList<int>{row, column, rowSpan, columnSpan};
        };
        QCOMPARE(cell(ui->statsLabel_2), (QList<int>{0, 0, 1, 1}));
        QCOMPARE(cell(ui->statsChoose), (QList<int>{0, 1, 1, 1}));
        QCOMPARE(cell(ui->statsTable), (QList<int>{2, 0, 1, 2}));
        // itemAtPosition gives null for a cell that holds nothing, so row 1 must stay empty in
        // both columns.
        for (int column = 0; column < 2; ++column)
            QVERIFY(!grid->itemAtPosition(1, column));
        QCOMPARE(ui->statsTable->rowCount(), 0);
        QCOMPARE(ui->statsTable->columnCount(), 0);
    }

    // Shows the window, then tries three sizes: one far below the 1000x600 the drawings need, one
    // middle size and one larger size. At each size every page is visited, and processEvents lets
    // the posted layout requests run before any geometry is read.
    void layoutLimitsHoldWhenTheWindowIsResized()
    {
        QCOMPARE(ui->horizontalLayout->spacing(), 6);
        QCOMPARE(ui->horizontalLayout->contentsMargins(), QMargins(11, 11, 11, 11));
        QCOMPARE(ui->horizontalLayout_2->contentsMargins(), QMargins(11, 11, 11, 11));
        QCOMPARE(ui->verticalLayout->spacing(), 6);
        window->show();
        // Geometry is read only after the window is really exposed. On a timeout the test fails
        // here.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QSize sizes[] = {QSize(300, 300), QSize(1297, 835), QSize(2600, 1500)};
        for (const QSize &size : sizes) {
            window->resize(size);
            for (int page = 0; page < ui->tabWidget->count(); ++page) {
                ui->tabWidget->setCurrentIndex(page);
                QApplication::processEvents();
                // Both intensity bars sit on page 0 and may grow only along their length. With 512
                // pixels, 256 elements get two pixels per cell, the scale used by the IntensityBar
                // tests.
                if (page == 0) {
                    QVERIFY(ui->intensityBar->width() >= 512);
                    QCOMPARE(ui->intensityBar->height(), 32);
                    QCOMPARE(ui->verticalIntensity->width(), 32);
                    QVERIFY(ui->verticalIntensity->height() >= 480);
                }
            }
            // The drawings keep exactly 1000x600 at all three window sizes.
            for (QSvgWidget *d : {ui->acqBg, ui->refBg, ui->histBg, ui->procBg})
                QCOMPARE(d->size(), QSize(1000, 600));
            // At least its minimum, never wider than its preferred width.
            const int preferred = ui->groupBox->sizeHint().expandedTo(ui->groupBox->minimumSize()).width();
            // Worked case: a sizeHint width of 150 with a minimum width of 160 gives a preferred
            // width of 160. The box must then be exactly that wide, so any extra window width goes
            // to other widgets.
            QVERIFY(preferred >= 160);
            QCOMPARE(ui->groupBox->width(), preferred);
            QVERIFY(ui->groupBox->height() >= 480);
        }
        // Checked once after the loop: these Fixed policies keep the bars 32 pixels thick.
        QCOMPARE(ui->intensityBar->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(ui->verticalIntensity->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(ui->groupBox->title(), QStringLiteral("Preview"));
        QCOMPARE(ui->groupBox->alignment(), Qt::AlignCenter);
        QVERIFY(!ui->groupBox->isFlat());
    }

    // A control covered by a later sibling cannot be clicked where it is
    // covered, and a warning mark under a button cannot be seen.
    void noControlIsCoveredByAnother()
    {
        // geometry() is in parent coordinates, which only siblings share, so pairs are formed only
        // inside one container.
        QStringList overlaps;
        for (const ChildrenRow &r : kCreationOrder) {
            QList<QWidget *> kids;
            for (const QString &name : r.children)
                kids << window->findChild<QWidget *>(name);
            for (int i = 0; i < kids.size(); ++i)
                for (int j = i + 1; j < kids.size(); ++j) {
                    const QRect both = kids[i]->geometry() & kids[j]->geometry();
                    // Overlaps of two pixels or less in either direction count as touching. For
                    // example, two frames sharing a 2-pixel strip pass.
                    if (both.width() <= 2 || both.height() <= 2)
                        continue;
                    // The pair name is built in creation order, earlier sibling first, so the
                    // exception below must name trigSrcButton before trigFreqLabel, as in refBg's
                    // list.
                    const QString pair = kids[i]->objectName() + '/' + kids[j]->objectName();
                    // The trigger frequency text runs into the flat switch's
                    // empty margin, clear of its icon (the same placement as
                    // on the other program's trigger page).
                    if (pair == QLatin1String("trigSrcButton/trigFreqLabel"))
                        continue;
                    // Every overlapping pair is collected instead of failing at the first one, so
                    // a single run reports all of them, one per line.
                    overlaps << pair;
                }
        }
        QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join('\n')));
    }
};

// The .moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(FormLayoutTest)
#include "test_tessiva_form_layout.moc"
