// Quorrel's main window on the simulated board: a read-back that can no
// longer be trusted after a step that changed the flash or the connection.
// Every row reads the whole flash twice; under the sanitizers that takes
// long, so CTest runs the rows in two halves (tests/quorrel/CMakeLists.txt).
#include "windowtest.h"

using namespace quorreltest;

class TestWindowReadBack : public QuorrelWindowTest {
    Q_OBJECT

private slots:
    void initTestCase() { enterTestDirectory(); }
    void cleanup() { closeWindow(); }
    void cleanupTestCase() { leaveTestDirectory(); }

    void staleReadBackIsNeverTrusted_data()
    {
        QTest::addColumn<QString>("what");
        for (const char* what : {"erase", "write", "reset connection", "reset flash",
                                 "failed identification", "partial read"})
            QTest::newRow(what) << QString(what);
    }

    // After each of these the read-back may no longer be what the flash (or
    // the board now connected) holds: Verify reads again, or fails when it
    // cannot, and never passes on the old read-back.
    void staleReadBackIsNeverTrusted()
    {
        QFETCH(QString, what);
        const QString reread = "16777216 bytes read\nVerify: .\n1 byte errors counted\n"
                               "Verification failed\n";
        struct Case {
            const char* what;
            std::function<void()> operation;
            bool flashChangesItself;   // otherwise the test changes a byte
            QString ending;
        };
        const Case cases[] = {
            {"erase", [&] { dialogs->press(QMessageBox::Yes); click("fwErase"); }, true,
             "Flash readback size:        0 bytes\nVerify: \n0 byte errors counted\nVerification failed\n"},
            {"write", [&] { dialogs->press(QMessageBox::Yes); click("fwWrite"); }, false, reread},
            {"reset connection", [&] { click("usbResetButton"); }, false, reread},
            {"reset flash", [&] { click("fwReset"); }, false, reread},
            // The stall leaves the link blocked: Verify cannot read.
            {"failed identification",
             [&] {
                 click("fwReset");
                 sim::board().config().stallIn = true;
                 click("fwReadAddr");
                 QVERIFY(text().contains("Error in communication with flash.\n"));
                 sim::board().config().stallIn = false;
             },
             false,
             "Error in communication with flash.\n"
             "The link to the device is blocked; \"Reset connection\" opens it again.\n"
             "Verification failed\n"},
            // The late answer of the broken read is dropped before reading again.
            {"partial read",
             [&] {
                 sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered() + 4096;
                 click("fwRead");
                 QVERIFY(text().contains("Error receiving data\n"));
                 sim::board().config().inTimeoutAfterBytes = -1;
             },
             false, reread},
        };
        for (const Case& c : cases) {
            if (what != c.what)
                continue;
            start();
            writtenAndReadBack(testImage());
            c.operation();
            if (!c.flashChangesItself)
                chip().memory()[10] ^= 0xFF;   // within the image at offset 0
            console()->clear();
            click("fwVerify");
            QVERIFY2(text().endsWith(c.ending), qPrintable(QString(c.what) + ": " + text().right(300)));
        }
    }
};

QTEST_MAIN(TestWindowReadBack)

#include "test_window_readback.moc"
