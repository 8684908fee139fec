// The trigger controls of Tessiva's and Tessiva2's pages: the divider, the
// high time it bounds, the warning mark and the frequency the board
// produces. One rule for both programs, since both drive the same trigger
// generator.
#pragma once

#include "controlbindings.h"

class QLabel;
class QSpinBox;

// Enables the high time for a divider above 1 and bounds it by the sent
// divider less 1 (which may lower it, emitting its change signal), then
// shows the mark (triggerMarked) and the frequency the generator produces
// from baseHz: an odd divider divides as the even one below it, a limited
// one as the largest the trigger word holds.
void showTriggerCoupling(QSpinBox *divider, QSpinBox *highTime, QLabel *warning,
                         QLabel *frequency, double baseHz);

// Where a stored divider among the values for the divider control does not
// read as one (text, a negative number, 2^32 and more), the control keeps
// its value instead, and one line to the standard error stream says so.
void keepReadableDivider(controlbindings::ControlValues &values, QSpinBox *divider);
