// Tessiva's main-window form: the objects the rest of the program relies on
// (names, classes, ranges, initial values and states, texts, item indices),
// the texts retranslation restores and the connection of slots by name.
#include "formtest.h"

#include <QApplication>
#include <QSet>
#include <QSvgRenderer>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <iterator>
#include <memory>

namespace {

// Every object of the form with its class, page by page in creation order.
struct NamedClass {
    const char *name;
    const char *className;
};
// Each entry is looked up by name anywhere under the window, and its meta-object class name must
// match exactly, so a subclass or base class in its place counts as wrong.
const NamedClass kObjects[] = {
    {"actionQuit", "QAction"}, {"centralWidget", "QWidget"}, {"horizontalLayout", "QHBoxLayout"},
    {"tabWidget", "QTabWidget"}, {"groupBox", "QGroupBox"}, {"menuBar", "QMenuBar"}, {"menuFile", "QMenu"},
    // Preview
    {"tabPrev", "QWidget"}, {"horizontalLayout_2", "QHBoxLayout"}, {"verticalLayout", "QVBoxLayout"},
    {"histogramPlot", "QCustomPlot"}, {"intensityBar", "IntensityBar"}, {"verticalIntensity", "IntensityBar"},
    // Intensity counters
    {"tabIntensity", "QWidget"}, {"label_3", "QLabel"}, {"label_5", "QLabel"}, {"label_7", "QLabel"},
    {"intTime", "QSpinBox"}, {"intDelayLabel", "QLabel"}, {"intDelay", "QSpinBox"}, {"intCycles", "QSpinBox"},
    {"intTimeLabel", "QLabel"}, {"label_11", "QLabel"}, {"checkIntBinary", "QCheckBox"},
    {"intSaveButton", "QPushButton"}, {"intRunButton", "QPushButton"}, {"label_12", "QLabel"},
    // TDC data acquisition
    {"tabAcq", "QWidget"}, {"verticalLayout_2", "QVBoxLayout"}, {"acqBg", "QSvgWidget"},
    {"acqCycles", "QSpinBox"}, {"label", "QLabel"}, {"acqSync", "QCheckBox"}, {"acqDelay", "QSpinBox"},
    {"label_2", "QLabel"}, {"acqDelayLabel", "QLabel"}, {"label_4", "QLabel"}, {"acqTime", "QSpinBox"},
    {"acqTimeLabel", "QLabel"}, {"acqMuxSwitch", "QCheckBox"}, {"acqMemSwitch", "QCheckBox"},
    {"acqReadMem", "QCheckBox"}, {"label_6", "QLabel"}, {"acqMemSwitchButton", "QPushButton"},
    {"acqReadMemButton", "QPushButton"}, {"acqMuxInit", "QSpinBox"}, {"label_9", "QLabel"},
    {"label_10", "QLabel"}, {"bufSizeDisp", "QLabel"}, {"triggerWarning", "QLabel"}, {"maskLabel", "QLabel"},
    {"maskList", "QListWidget"}, {"maskResetButton", "QPushButton"}, {"syncSigCombo", "QComboBox"},
    // Reference clock
    {"tabRef", "QWidget"}, {"verticalLayout_3", "QVBoxLayout"}, {"refBg", "QSvgWidget"},
    {"checkExternalClock", "QCheckBox"}, {"refClkCombo", "QComboBox"}, {"extButton", "QPushButton"},
    {"clkDiv", "QSpinBox"}, {"outLabel", "QLabel"}, {"tdcLabel", "QLabel"}, {"modLabel", "QLabel"},
    {"refLabel", "QLabel"}, {"mhz", "QLabel"}, {"clockFrequencyDisplay", "QLineEdit"},
    {"clkDivWarning", "QLabel"}, {"extClkWarning", "QLabel"}, {"checkTrigSrc", "QCheckBox"},
    {"trigSrcButton", "QPushButton"}, {"trigFreqLabel", "QLabel"}, {"trigFreqWarning", "QLabel"},
    {"clkHigh", "QSpinBox"}, {"clkDivLabel", "QLabel"}, {"clkHighLabel", "QLabel"},
    // Histogram settings
    {"tabHist", "QWidget"}, {"verticalLayout_5", "QVBoxLayout"}, {"histBg", "QSvgWidget"},
    {"globalOffset", "QSpinBox"}, {"configLabel_3", "QLabel"}, {"configLabel_4", "QLabel"},
    {"periodLength", "QLineEdit"}, {"configLabel_6", "QLabel"}, {"refCombo", "QComboBox"},
    {"configLabel_2", "QLabel"}, {"rawHistLength", "QSpinBox"}, {"rawHistLengthWarning", "QLabel"},
    {"histCompCheck", "QCheckBox"}, {"memoryModeCombo", "QComboBox"}, {"configLabel_7", "QLabel"},
    {"configLabel_8", "QLabel"},
    // Postprocessing
    {"tabProc", "QWidget"}, {"verticalLayout_6", "QVBoxLayout"}, {"procBg", "QSvgWidget"},
    {"procOutLength", "QSpinBox"}, {"procInSegments", "QSpinBox"}, {"configLabel_17", "QLabel"},
    {"configLabel_18", "QLabel"}, {"procInLength", "QLineEdit"}, {"configLabel_19", "QLabel"},
    {"procOutSegments", "QLineEdit"}, {"configLabel_20", "QLabel"}, {"procSegmentsWarning", "QLabel"},
    {"procButton", "QPushButton"}, {"configLabel_21", "QLabel"}, {"procLength", "QLineEdit"},
    {"procLengthWarning", "QLabel"}, {"procWriteButton", "QPushButton"}, {"procResetButton", "QPushButton"},
    {"statsDisplay", "QSpinBox"}, {"endHistLength", "QSpinBox"}, {"configLabel_5", "QLabel"},
    {"procSaveButton", "QPushButton"}, {"procLoadButton", "QPushButton"}, {"configLabel_22", "QLabel"},
    {"rotAlignButton", "QPushButton"}, {"rotSaveButton", "QPushButton"}, {"rotResetButton", "QPushButton"},
    {"rotLoadButton", "QPushButton"}, {"configLabel_9", "QLabel"}, {"configLabel_10", "QLabel"},
    {"histLabel_2", "QLabel"}, {"rotField", "QSpinBox"}, {"rotHistField", "QSpinBox"},
    {"histLabel_3", "QLabel"}, {"procDataLoadButton", "QPushButton"}, {"procProgSaveButton", "QPushButton"},
    {"procPerPixel", "QCheckBox"}, {"procDataSaveButton", "QPushButton"}, {"rotPosField", "QSpinBox"},
    {"histLabel_4", "QLabel"},
    // Statistics, Remote control, Debug
    {"tabStats", "QWidget"}, {"gridLayout", "QGridLayout"}, {"statsLabel_2", "QLabel"},
    {"statsChoose", "QSpinBox"}, {"statsTable", "QTableWidget"},
    {"tabNet", "QWidget"}, {"netPort", "QSpinBox"}, {"label_23", "QLabel"}, {"netListen", "QPushButton"},
    {"netClose", "QPushButton"},
    {"tabUSB", "QWidget"}, {"verticalLayout_4", "QVBoxLayout"}, {"USBactivities", "QGroupBox"},
    {"statusOnOff", "QLabel"}, {"labelOnOff", "QLabel"}, {"usbResetButton", "QPushButton"},
    {"USBlist", "QPlainTextEdit"}, {"resetSettings", "QPushButton"}, {"saveSettings", "QPushButton"},
    {"loadSettings", "QPushButton"},
    // Right-hand group "Preview"
    {"persistenceLabel", "QLabel"}, {"persistenceField", "QSpinBox"}, {"checkAutoUpdate", "QCheckBox"},
    {"prevFrequency", "QSpinBox"}, {"ms_2", "QLabel"}, {"startPreviewButton", "QPushButton"},
    {"savePreviewButton", "QPushButton"}, {"resetDisplayButton", "QPushButton"}, {"histLabel", "QLabel"},
    {"histField", "QSpinBox"}, {"checkMouseOver", "QCheckBox"}, {"checkFixX", "QCheckBox"},
    {"checkFixY", "QCheckBox"}, {"waitCyclesLabel", "QLabel"}, {"waitCyclesDisp", "QLabel"},
    {"waitCyclesLabel_2", "QLabel"}, {"label_8", "QLabel"}, {"dataSizeDisp", "QLabel"},
    {"acqRunButton", "QPushButton"}, {"acqSaveButton", "QPushButton"}, {"checkBinary", "QCheckBox"},
};

// One row per spin box. The test compares the form's set of spin-box names with these rows, so a
// spin box added to or removed from the form needs its row here as well.
struct SpinBoxRow {
    const char *name;
    int minimum, maximum, step, value;
    // readOnly also states the expected arrows: a read-only box must show no arrow buttons, and an
    // editable one must show them.
    bool enabled, readOnly;
};
// Only acqDelay starts disabled, and only statsDisplay and endHistLength are read-only;
// rawHistLength alone steps by 2, starting at 700 within 8..1024. The limits here must agree with
// the out-of-range cases in rangesStopWhereTheDeviceFieldsEnd.
const SpinBoxRow kSpinBoxes[] = {
    {"persistenceField", 1, 10000, 1, 1, true, false},
    {"prevFrequency", 1, 60, 1, 5, true, false},
    {"histField", 0, 255, 1, 0, true, false},
    {"intTime", 2, 268435456, 1, 2, true, false},
    {"intDelay", 0, 268435455, 1, 0, true, false},
    {"intCycles", 1, 65535, 1, 1, true, false},
    {"acqCycles", 1, 16383, 1, 1, true, false},
    {"acqDelay", 0, 268435455, 1, 0, false, false},
    {"acqTime", 1, 268435456, 1, 500000, true, false},
    {"acqMuxInit", 0, 3, 1, 0, true, false},
    {"clkDiv", 1, 1048576, 1, 2, true, false},
    {"clkHigh", 1, 1048576, 1, 1, true, false},
    {"globalOffset", 0, 4095, 1, 0, true, false},
    {"rawHistLength", 8, 1024, 2, 700, true, false},
    {"procOutLength", 0, 1024, 1, 480, true, false},
    {"procInSegments", 1, 8, 1, 1, true, false},
    {"statsDisplay", 0, 2000000000, 1, 0, true, true},
    {"endHistLength", 0, 1024, 1, 700, true, true},
    {"rotField", 0, 699, 1, 0, true, false},
    {"rotHistField", 0, 255, 1, 0, true, false},
    {"rotPosField", 0, 699, 1, 0, true, false},
    {"statsChoose", 0, 63, 1, 0, true, false},
    {"netPort", 1024, 65535, 1, 1024, true, false},
};

// Every check box is also expected to be enabled, so no row needs a field for that.
struct CheckBoxRow {
    const char *name;
    const char *text;
    bool checked;
};
// Texts are compared exactly, line breaks and repeated spaces included, so the acqSync and
// procPerPixel texts must match character for character.
const CheckBoxRow kCheckBoxes[] = {
    {"checkAutoUpdate", "Auto update", true},
    {"checkMouseOver", "Change on mouseover", false},
    {"checkFixX", "Fix X", true},
    {"checkFixY", "Fix Y", false},
    {"checkBinary", "Binary", false},
    {"checkIntBinary", "Binary", false},
    {"acqSync", "Wait for reference signal / Synchronize\nacquisition window with reference signal", false},
    {"acqMuxSwitch", "Switch pixel multiplexer", true},
    {"acqMemSwitch", "Switch memory buffers", true},
    {"acqReadMem", "Read inactive buffer", true},
    {"checkExternalClock", "Use external", false},
    {"checkTrigSrc", "Use internal", false},
    {"histCompCheck", "Compress histogram 4:1", false},
    {"procPerPixel", "Per  pixel correction", false},
};

// flat and toolTip are checked for every row; an empty toolTip means the button must have none.
struct ButtonRow {
    const char *name;
    const char *text;
    bool enabled;
    bool flat;
    const char *toolTip;
};
// The three preview buttons have no text, only a tool tip. extButton and trigSrcButton have
// neither but are flat. acqSaveButton, intSaveButton, procProgSaveButton and netClose start
// disabled.
const ButtonRow kButtons[] = {
    {"startPreviewButton", "", true, false, "Start/Stop preview"},
    {"savePreviewButton", "", true, false, "Save current display values"},
    {"resetDisplayButton", "", true, false, "Reset display axes"},
    {"acqRunButton", "Run", true, false, ""},
    {"acqSaveButton", "Save", false, false, ""},
    {"intSaveButton", "Save", false, false, ""},
    {"intRunButton", "Run", true, false, ""},
    {"acqMemSwitchButton", "Switch buffers", true, false, ""},
    {"acqReadMemButton", "Read back buffer", true, false, ""},
    {"maskResetButton", "Reset", true, false, ""},
    {"extButton", "", true, true, ""},
    {"trigSrcButton", "", true, true, ""},
    {"procButton", "Process", true, false, ""},
    {"procWriteButton", "Write", true, false, ""},
    {"procResetButton", "Reset", true, false, ""},
    {"procSaveButton", "Save", true, false, ""},
    {"procLoadButton", "Load", true, false, ""},
    {"rotAlignButton", "Align histogram\npeaks", true, false, ""},
    {"rotSaveButton", "Save", true, false, ""},
    {"rotResetButton", "Reset", true, false, ""},
    {"rotLoadButton", "Load", true, false, ""},
    {"procDataLoadButton", "Load data", true, false, ""},
    {"procProgSaveButton", "Save", false, false, ""},
    {"procDataSaveButton", "Save data", true, false, ""},
    {"netListen", "Listen", true, false, ""},
    {"netClose", "Close", false, false, ""},
    {"usbResetButton", "Reset connection", true, false, ""},
    {"resetSettings", "Reset settings", true, false, ""},
    {"saveSettings", "Save settings", true, false, ""},
    {"loadSettings", "Load settings", true, false, ""},
};

// Label texts; warning holders and the connection icon have none.
struct TextRow {
    const char *name;
    const char *text;
};
// Besides its text, each label's bold font is checked against kBoldLabels.
const TextRow kLabels[] = {
    {"persistenceLabel", "Persistence"}, {"ms_2", "Hz"}, {"histLabel", "Histogram (0-255)"},
    {"waitCyclesLabel", "Lost waiting for memory:"}, {"waitCyclesDisp", "ns"},
    {"waitCyclesLabel_2", "Acquisition"}, {"label_8", "Data size:"}, {"dataSizeDisp", "ns"},
    {"label_3", "Number of acquisition cycles:"}, {"label_5", "Delay of acquisition window:"},
    {"label_7", "Length of acquisition window:"}, {"intDelayLabel", "ns"}, {"intTimeLabel", "ns"},
    {"label_11", "Executed in software"}, {"label_12", "2kB"},
    {"label", "Number of acquisition cycles:"}, {"label_2", "Delay acquisition window:"},
    {"acqDelayLabel", "ns"}, {"label_4", "Length of acquisition window:"}, {"acqTimeLabel", "ns"},
    {"label_6", "Wait for memory buffer"}, {"label_9", "Initial setting:"}, {"label_10", "64 sets of data:"},
    {"bufSizeDisp", "ns"}, {"triggerWarning", ""}, {"maskLabel", "Mask pixels"},
    {"outLabel", "out"}, {"tdcLabel", "tdc"}, {"modLabel", "mod"}, {"refLabel", "ref"}, {"mhz", "MHz"},
    {"clkDivWarning", ""}, {"extClkWarning", ""}, {"trigFreqLabel", "out"}, {"trigFreqWarning", ""},
    {"clkDivLabel", "Div:"}, {"clkHighLabel", "High:"},
    {"configLabel_3", "Global code offset"}, {"configLabel_4", "Histogram bins for\nreference period"},
    {"configLabel_6", "Reference signal"}, {"configLabel_2", "Number of items\nto read from memory"},
    {"rawHistLengthWarning", ""}, {"configLabel_7", "Memory mode:"},
    {"configLabel_8", "The delay line is sampled with 400 MHz (TDC)\nfor 140 bins per 2.5ns period.\n"
                      "(35 bins per period compressed.)"},
    {"configLabel_17", "64 x"}, {"configLabel_18", "x"}, {"configLabel_19", "64 x"}, {"configLabel_20", "x"},
    {"procSegmentsWarning", ""}, {"configLabel_21", "Program length:"}, {"procLengthWarning", ""},
    {"configLabel_5", "Current histogram length:"}, {"configLabel_22", "/12288"},
    {"configLabel_9", "Histogram rotation:"}, {"configLabel_10", "Individual setting:"},
    {"histLabel_2", "Rotation:"}, {"histLabel_3", "Histogram:"}, {"histLabel_4", "Position:"},
    {"statsLabel_2", "TDC statistics:"}, {"label_23", "Port:"},
    {"statusOnOff", ""}, {"labelOnOff", "Not connected"},
};
// Exactly these labels must be bold; every other label in kLabels must not be.
const QSet<QString> kBoldLabels = {"waitCyclesLabel_2", "configLabel_9", "configLabel_10"};

// Read-only line edits and their initial texts.
const TextRow kLineEdits[] = {
    {"clockFrequencyDisplay", ""}, {"periodLength", "700"}, {"procInLength", "700"},
    {"procOutSegments", "1"}, {"procLength", "N/A"},
};

// items is the full list in index order, and current is the index selected after set-up.
struct ComboRow {
    const char *name;
    QStringList items;
    int current;
    bool enabled;
};
// Index 6 of refClkCombo is "80 MHz", which the test also checks through currentText; syncSigCombo
// is the only combo box that starts disabled.
const ComboRow kCombos[] = {
    {"refClkCombo", {"20 MHz", "25 MHz", "33 MHz", "40 MHz", "50 MHz", "66 MHz", "80 MHz", "100 MHz"}, 6, true},
    {"syncSigCombo", {"REF", "TDC trigger"}, 0, false},
    {"refCombo", {"REF", "TDC trigger"}, 0, true},
    {"memoryModeCombo", {"Histogram", "Last timestamps", "First timestamps"}, 0, true},
};

// Row i describes tab index i, so reordering tabs in the form means reordering these rows too.
struct PageRow {
    const char *name;
    const char *title;
    const char *icon;  // resource of the tab icon, or nullptr
};
// Preview and Histogram settings name the same resource, and the test expects both tabs to carry
// one shared icon object.
const PageRow kPages[] = {
    {"tabPrev", "Preview", ":/Hist.svg"},
    {"tabIntensity", "Intensity counters", nullptr},
    {"tabAcq", "TDC data acquisition", nullptr},
    {"tabRef", "Reference clock", ":/RefClock.svg"},
    {"tabHist", "Histogram settings", ":/Hist.svg"},
    {"tabProc", "Postprocessing", nullptr},
    {"tabStats", "Statistics", nullptr},
    {"tabNet", "Remote control", nullptr},
    {"tabUSB", "Debug", ":/USB.svg"},
};

// Leaves out names starting with "qt_", which Qt gives to internal children such as a spin box's
// own line edit; without this filter, the QLineEdit set would contain names no table lists.
template <typename T>
QSet<QString> namesOf(const QList<T *> &objects)
{
    QSet<QString> names;
    for (T *o : objects)
        if (!o->objectName().startsWith(QLatin1String("qt_")))
            names.insert(o->objectName());
    return names;
}

// N is taken from the array itself. A name given twice collapses into one set entry, so the set
// comparison cannot catch a duplicate row.
template <typename Row, size_t N>
QSet<QString> rowNames(const Row (&rows)[N])
{
    QSet<QString> names;
    for (const Row &r : rows)
        names.insert(QString::fromLatin1(r.name));
    return names;
}

// Collects the warnings emitted while the form is built.
QStringList *collectedWarnings = nullptr;
// Used only while buildsWithoutWarnings builds its window. Warning, critical and fatal messages
// are recorded, debug and info messages are dropped, and nothing is recorded while
// collectedWarnings is null. Messages are not passed on to the previous handler.
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (collectedWarnings && type != QtDebugMsg && type != QtInfoMsg)
        collectedWarnings->append(message);
}

}  // namespace

// A window with slots named like the real window's, to see the form connect
// them by name at the end of its set-up.
class ProbeWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Counts clicks that reach on_acqRunButton_clicked.
    int runClicks = 0;
    // Counts calls of on_intensityBar_elemChanged; the fields below keep the arguments of the last
    // call, and lastHist starts at -1 so that the expected 0 has to be written by a call.
    int elemChanges = 0;
    int lastHist = -1;
    uint32_t lastIntensity = 0;
    uint32_t lastMaximum = 0;
private slots:
    // The on_<object>_<signal> name is what lets set-up connect this slot to acqRunButton's
    // clicked signal without an explicit connect.
    void on_acqRunButton_clicked() { ++runClicks; }
    // Records the arguments so the test can compare them with the values handed to the intensity
    // bar.
    void on_intensityBar_elemChanged(int hist, uint32_t intensity, uint32_t maximum)
    {
        ++elemChanges;
        lastHist = hist;
        lastIntensity = intensity;
        lastMaximum = maximum;
    }
};

// Each test function gets a fresh form, because QtTest calls init before each one and cleanup
// after it. Tests that need a window built under other conditions make their own local
// Ui_MainWindow.
class FormTest : public TessivaFormTest
{
    Q_OBJECT

private slots:
    void init() { setUpForm(); }
    void cleanup() { tearDownForm(); }

    // A second window is built because the fixture's window was already built in init, before any
    // handler could be installed.
    void buildsWithoutWarnings()
    {
        QStringList warnings;
        collectedWarnings = &warnings;
        // The handler is swapped in just around setupUi, and the previous one is put back before
        // QVERIFY2, so the failure report and any later messages go through the usual handler.
        QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
        QMainWindow other;
        Ui_MainWindow otherUi;
        otherUi.setupUi(&other);
        qInstallMessageHandler(previous);
        // Cleared so that a message arriving after this function returns cannot append to this
        // stack frame's list.
        collectedWarnings = nullptr;
        // Joining the messages puts every collected warning into the failure text, not just a
        // count.
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    void everyObjectHasItsNameAndClass()
    {
        // Mismatches are gathered and reported together rather than stopping at the first one.
        QStringList wrong;
        for (const NamedClass &o : kObjects) {
            QObject *found = window->findChild<QObject *>(QString::fromLatin1(o.name));
            // findChild searches the whole object tree, so objects inside pages, layouts and group
            // boxes are found too; an object that is not found and an object of the wrong class
            // give different messages.
            if (!found)
                wrong << QStringLiteral("%1 missing").arg(o.name);
            else if (qstrcmp(found->metaObject()->className(), o.className) != 0)
                wrong << QStringLiteral("%1 is %2, not %3").arg(o.name, found->metaObject()->className(), o.className);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
        // The form's pointers are the named objects.
        QCOMPARE(ui->intensityBar, find<IntensityBar>("intensityBar"));
        QCOMPARE(ui->refClkCombo, find<QComboBox>("refClkCombo"));
        QCOMPARE(ui->USBlist, find<QPlainTextEdit>("USBlist"));
        // The window adds its own status bar; the form makes none and no tool bar.
        QVERIFY(!window->findChild<QStatusBar *>());
        QVERIFY(!window->findChild<QToolBar *>());
    }

    void windowShellAndMenu()
    {
        QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
        // The window is never shown, so this is the size that set-up resizes it to.
        QCOMPARE(window->size(), QSize(1297, 835));
        QCOMPARE(window->windowTitle(), QStringLiteral("Tessiva"));
        QCOMPARE(window->centralWidget(), ui->centralWidget);
        QCOMPARE(window->menuBar(), ui->menuBar);
        // The menu bar holds a single entry, the File menu, whose only action is Quit.
        QCOMPARE(ui->menuBar->actions().size(), 1);
        QCOMPARE(ui->menuBar->actions().first(), ui->menuFile->menuAction());
        QCOMPARE(ui->menuFile->title(), QStringLiteral("File"));
        QCOMPARE(ui->menuFile->actions(), QList<QAction *>{ui->actionQuit});
        QCOMPARE(ui->actionQuit->text(), QStringLiteral("Quit"));
        // Quit has no keyboard shortcut, and it is owned by the window rather than by the menu.
        QVERIFY(ui->actionQuit->shortcut().isEmpty());
        QCOMPARE(ui->actionQuit->parent(), window.get());
    }

    // Set-up names the window only when it has no name yet: the fixture's window ends up as
    // MainWindow, while a window named beforehand keeps its own name.
    void windowKeepsAnObjectNameItAlreadyHas()
    {
        QMainWindow named;
        named.setObjectName(QStringLiteral("Acquisition"));
        Ui_MainWindow namedUi;
        namedUi.setupUi(&named);
        QCOMPARE(named.objectName(), QStringLiteral("Acquisition"));
    }

    // Besides checking titles, the test renders each tab's icon at 16x16 and compares it with the
    // same resource rendered directly.
    void pagesInIndexOrderWithTitlesAndIcons()
    {
        QCOMPARE(ui->tabWidget->count(), int(std::size(kPages)));
        QCOMPARE(ui->tabWidget->currentIndex(), 0);
        QCOMPARE(ui->tabWidget->tabPosition(), QTabWidget::North);
        QCOMPARE(ui->tabWidget->tabShape(), QTabWidget::Rounded);
        for (int i = 0; i < int(std::size(kPages)); ++i) {
            const PageRow &p = kPages[i];
            QCOMPARE(ui->tabWidget->widget(i)->objectName(), QString::fromLatin1(p.name));
            QCOMPARE(ui->tabWidget->tabText(i), QString::fromLatin1(p.title));
            const QIcon icon = ui->tabWidget->tabIcon(i);
            // A tab whose row has no resource must have a null icon.
            if (!p.icon) {
                QVERIFY2(icon.isNull(), p.name);
                continue;
            }
            QVERIFY2(!icon.isNull(), p.name);
            const QImage shown = icon.pixmap(16, 16).toImage();
            const QImage expected = QIcon(QString::fromLatin1(p.icon)).pixmap(16, 16).toImage();
            // expected must not be null; otherwise an unloadable resource would give two null
            // images that compare equal and pass.
            QVERIFY2(!expected.isNull() && shown == expected, p.name);
        }
        // Pages 0 and 4 show one icon object.
        QCOMPARE(ui->tabWidget->tabIcon(0).cacheKey(), ui->tabWidget->tabIcon(4).cacheKey());
        QCOMPARE(ui->tabPrev->accessibleName(), QStringLiteral("tab1"));
    }

    void spinBoxRangesStepsAndInitialValues()
    {
        // The name sets are compared first, so every row is known to name a spin box before its
        // properties are read, and a spin box added to the form without a row fails here.
        QCOMPARE(namesOf(window->findChildren<QSpinBox *>()), rowNames(kSpinBoxes));
        QStringList wrong;
        for (const SpinBoxRow &r : kSpinBoxes) {
            QSpinBox *s = find<QSpinBox>(r.name);
            // The boxes without arrows must be exactly the read-only ones.
            const bool noArrows = s->buttonSymbols() == QAbstractSpinBox::NoButtons;
            if (s->minimum() != r.minimum || s->maximum() != r.maximum || s->singleStep() != r.step
                || s->value() != r.value || s->isEnabled() != r.enabled || s->isReadOnly() != r.readOnly
                || noArrows != r.readOnly)
                wrong << QStringLiteral("%1: %2..%3 step %4 value %5 enabled %6 readOnly %7 arrows %8")
                             .arg(r.name).arg(s->minimum()).arg(s->maximum()).arg(s->singleStep())
                             .arg(s->value()).arg(s->isEnabled()).arg(s->isReadOnly()).arg(!noArrows);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    }

    // Up arrow, typed digits and Enter all leave both read-only boxes unchanged, yet setValue
    // still works. Each box is then driven to its maximum, 2000000000 and 1024, to show that the
    // whole range stays reachable from code.
    void readOnlyCountersRefuseTheUserButTakeProgramValues()
    {
        for (QSpinBox *s : {ui->statsDisplay, ui->endHistLength}) {
            const int before = s->value();
            s->setFocus();
            QTest::keyClick(s, Qt::Key_Up);
            QTest::keyClicks(s, QStringLiteral("55"));
            QTest::keyClick(s, Qt::Key_Enter);
            QCOMPARE(s->value(), before);
        }
        ui->statsDisplay->setValue(2000000000);
        QCOMPARE(ui->statsDisplay->value(), 2000000000);
        ui->endHistLength->setValue(1024);
        QCOMPARE(ui->endHistLength->value(), 1024);
    }

    // setValue clamps rather than rejects. For intTime, 268435457 gives 268435456, and 1 gives the
    // minimum, 2. Each case names the first values outside the range and the limits expected in
    // their place, so these must change together with kSpinBoxes.
    void rangesStopWhereTheDeviceFieldsEnd()
    {
        struct Past {
            QSpinBox *box;
            int tooHigh, top, tooLow, bottom;
        };
        const Past cases[] = {
            {ui->intTime, 268435457, 268435456, 1, 2},
            {ui->acqTime, 268435457, 268435456, 0, 1},
            {ui->intDelay, 268435456, 268435455, -1, 0},
            {ui->acqDelay, 268435456, 268435455, -1, 0},
            {ui->acqCycles, 16384, 16383, 0, 1},
            {ui->intCycles, 65536, 65535, 0, 1},
            {ui->netPort, 65536, 65535, 1023, 1024},
            {ui->statsChoose, 64, 63, -1, 0},
            {ui->rotHistField, 256, 255, -1, 0},
            {ui->rotField, 700, 699, -1, 0},
            {ui->rotPosField, 700, 699, -1, 0},
            {ui->globalOffset, 4096, 4095, -1, 0},
        };
        for (const Past &c : cases) {
            c.box->setValue(c.tooHigh);
            QCOMPARE(c.box->value(), c.top);
            c.box->setValue(c.tooLow);
            QCOMPARE(c.box->value(), c.bottom);
        }
        // The raw histogram length moves by two from 700.
        ui->rawHistLength->stepUp();
        QCOMPARE(ui->rawHistLength->value(), 702);
        ui->rawHistLength->stepBy(-400);
        QCOMPARE(ui->rawHistLength->value(), 8);
    }

    void checkBoxTextsAndStates()
    {
        // All check boxes must be enabled, whatever their initial check state.
        QCOMPARE(namesOf(window->findChildren<QCheckBox *>()), rowNames(kCheckBoxes));
        for (const CheckBoxRow &r : kCheckBoxes) {
            QCheckBox *c = find<QCheckBox>(r.name);
            QCOMPARE(c->text(), QString::fromLatin1(r.text));
            QVERIFY2(c->isChecked() == r.checked, r.name);
            QVERIFY2(c->isEnabled(), r.name);
        }
    }

    void buttonTextsStatesAndTips()
    {
        QCOMPARE(namesOf(window->findChildren<QPushButton *>()), rowNames(kButtons));
        for (const ButtonRow &r : kButtons) {
            QPushButton *b = find<QPushButton>(r.name);
            QCOMPARE(b->text(), QString::fromLatin1(r.text));
            QVERIFY2(b->isEnabled() == r.enabled, r.name);
            QVERIFY2(b->isFlat() == r.flat, r.name);
            QCOMPARE(b->toolTip(), QString::fromLatin1(r.toolTip));
        }
        // The two flat buttons also have a minimum size of 60 by 100 and a fixed size policy in
        // both directions.
        for (QPushButton *b : {ui->extButton, ui->trigSrcButton}) {
            QCOMPARE(b->minimumSize(), QSize(60, 100));
            QCOMPARE(b->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
            QCOMPARE(b->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        }
    }

    void labelAndLineEditTexts()
    {
        // The QLabel and QLineEdit name sets must both match their tables exactly, so every label
        // needs a row, including those with empty text.
        QCOMPARE(namesOf(window->findChildren<QLabel *>()), rowNames(kLabels));
        for (const TextRow &r : kLabels) {
            QLabel *l = find<QLabel>(r.name);
            QCOMPARE(l->text(), QString::fromLatin1(r.text));
            QVERIFY2(l->font().bold() == kBoldLabels.contains(QString::fromLatin1(r.name)), r.name);
        }
        QCOMPARE(namesOf(window->findChildren<QLineEdit *>()), rowNames(kLineEdits));
        for (const TextRow &r : kLineEdits) {
            QLineEdit *e = find<QLineEdit>(r.name);
            QCOMPARE(e->text(), QString::fromLatin1(r.text));
            // Every line edit of the form is a display field and must be read-only.
            QVERIFY2(e->isReadOnly(), r.name);
        }
    }

    void comboItemsInTheirFixedOrder()
    {
        QCOMPARE(namesOf(window->findChildren<QComboBox *>()), rowNames(kCombos));
        for (const ComboRow &r : kCombos) {
            QComboBox *c = find<QComboBox>(r.name);
            // Items are read one by one so that their order is compared, not just their presence.
            QStringList items;
            for (int i = 0; i < c->count(); ++i)
                items << c->itemText(i);
            QCOMPARE(items, r.items);
            QCOMPARE(c->currentIndex(), r.current);
            QVERIFY2(c->isEnabled() == r.enabled, r.name);
        }
        // Index 6 must read "80 MHz", and all eight items fit in the popup without scrolling.
        QCOMPARE(ui->refClkCombo->currentText(), QStringLiteral("80 MHz"));
        QCOMPARE(ui->refClkCombo->maxVisibleItems(), 8);
    }

    // maximumBlockCount 0 leaves the log unbounded, shown by appending 3000 lines and counting
    // 3000 blocks. Keystrokes add nothing because the editor is read-only.
    void debugPageLogKeepsEverythingAndRefusesEdits()
    {
        QPlainTextEdit *log = ui->USBlist;
        QVERIFY(log->isReadOnly());
        QVERIFY(!log->isUndoRedoEnabled());
        QVERIFY(!log->acceptDrops());
        QCOMPARE(log->maximumBlockCount(), 0);
        QCOMPARE(log->frameShape(), QFrame::Box);
        QCOMPARE(log->frameShadow(), QFrame::Sunken);
        QCOMPARE(log->lineWidth(), 1);
        QCOMPARE(log->midLineWidth(), 1);
        QVERIFY(log->toPlainText().isEmpty());
        for (int i = 0; i < 3000; ++i)
            log->appendPlainText(QStringLiteral("line %1").arg(i));
        QCOMPARE(log->blockCount(), 3000);
        QTest::keyClicks(log, QStringLiteral("typed"));
        QVERIFY(!log->toPlainText().contains(QStringLiteral("typed")));
        QCOMPARE(ui->USBactivities->title(), QStringLiteral("USB"));
        QCOMPARE(ui->USBactivities->minimumHeight(), 100);
    }

    // Label texts, line edit texts, item texts and tab titles changed before retranslateUi come
    // back to the form's texts. Values, current indices, check and enabled states and a changed
    // maximum all survive, so retranslation does not undo what the program has set.
    void retranslateRestoresTextsButNoValuesOrStates()
    {
        ui->waitCyclesDisp->setText(QStringLiteral("12 ms"));
        ui->dataSizeDisp->setText(QStringLiteral("3 MB"));
        ui->procLength->setText(QStringLiteral("4096"));
        ui->labelOnOff->setText(QStringLiteral("Connected"));
        ui->refClkCombo->setItemText(0, QStringLiteral("changed"));
        // Index 3 and tab 5 differ from the initial 6 and 0, so a reset of either index would
        // show.
        ui->refClkCombo->setCurrentIndex(3);
        ui->tabWidget->setCurrentIndex(5);
        ui->persistenceField->setValue(77);
        ui->checkAutoUpdate->setChecked(false);
        ui->acqSaveButton->setEnabled(true);
        ui->rotField->setMaximum(1023);

        ui->retranslateUi(window.get());

        QCOMPARE(ui->waitCyclesDisp->text(), QStringLiteral("ns"));
        QCOMPARE(ui->dataSizeDisp->text(), QStringLiteral("ns"));
        QCOMPARE(ui->procLength->text(), QStringLiteral("N/A"));
        QCOMPARE(ui->labelOnOff->text(), QStringLiteral("Not connected"));
        QCOMPARE(ui->refClkCombo->itemText(0), QStringLiteral("20 MHz"));
        QCOMPARE(ui->tabWidget->tabText(5), QStringLiteral("Postprocessing"));
        QCOMPARE(ui->refClkCombo->currentIndex(), 3);
        QCOMPARE(ui->tabWidget->currentIndex(), 5);
        QCOMPARE(ui->persistenceField->value(), 77);
        QVERIFY(!ui->checkAutoUpdate->isChecked());
        QVERIFY(ui->acqSaveButton->isEnabled());
        QCOMPARE(ui->rotField->maximum(), 1023);
    }

    // Builds the form on a window whose slots follow the on_<object>_<signal> pattern, and checks
    // that set-up alone connects them.
    void slotsAreConnectedByName()
    {
        // Registers the name uint32_t with the meta-type system before set-up connects the slot
        // whose signature uses it.
        qRegisterMetaType<uint32_t>("uint32_t");
        ProbeWindow probe;
        Ui_MainWindow probeUi;
        probeUi.setupUi(&probe);
        QTest::mouseClick(probeUi.acqRunButton, Qt::LeftButton);
        QCOMPARE(probe.runClicks, 1);
        // dataChanged is called directly with two lists; the test expects the slot to receive
        // histogram 0 and the first entry of each list, 3 and 30.
        probeUi.intensityBar->dataChanged({3, 9}, {30, 90});
        QCOMPARE(probe.elemChanges, 1);
        QCOMPARE(probe.lastHist, 0);
        QCOMPARE(probe.lastIntensity, 3u);
        QCOMPARE(probe.lastMaximum, 30u);
    }
};

// QTEST_MAIN creates the application object and runs every private slot of FormTest as a test
// function, with init and cleanup around each.
QTEST_MAIN(FormTest)
#include "test_tessiva_form.moc"
