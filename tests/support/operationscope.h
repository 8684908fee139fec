// The check every window test of the three programs makes at its end: no
// path of the program talked to the board outside a link operation. A
// request made outside one cannot be preceded by the link's in-step proof,
// so after a failure it may be answered by what came late; the window
// tests fail on any such exchange, whatever the test itself looked at.
#pragma once

#include <QString>
#include <QtTest>

#include <cstdint>

#include "usblink.h"

class OperationScopeCheck {
public:
    // Fails the current test when a link of the process made an exchange
    // outside every operation since the last check (or since this object
    // was built).
    void verifyNoneOutside()
    {
        const uint64_t now = UsbLink::exchangesOutsideOperationsOfAllLinks();
        const uint64_t outside = now - seen;
        seen = now;
        QVERIFY2(outside == 0,
                 qPrintable(QString("%1 exchange(s) with the board outside a link operation")
                                .arg(outside)));
    }

private:
    uint64_t seen = UsbLink::exchangesOutsideOperationsOfAllLinks();
};
