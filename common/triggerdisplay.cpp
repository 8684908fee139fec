/*
 * Keeps a page's trigger controls in step. The sent divider enables and bounds the high time, the
 * high time is then judged for the warning mark, and unreadable stored dividers fall back to the
 * control's current value.
 */
#include "triggerdisplay.h"

#include <algorithm>
#include <iostream>

#include <QLabel>
#include <QSpinBox>
#include <QVariant>

#include "formatters.h"
#include "triggerwords.h"
#include "warningmark.h"

void showTriggerCoupling(QSpinBox *divider, QSpinBox *highTime, QLabel *warning,
                         QLabel *frequency, double baseHz)
{
    const uint32_t asked = uint32_t(std::max(divider->value(), 1));
    const int sent = int(sentTriggerDivider(asked));
    // At a sent divider of 1, no high time h meets 0 < h < 1. The control is therefore disabled
    // and keeps its old maximum.
    if (sent <= 1) {
        highTime->setEnabled(false);
    } else {
        highTime->setEnabled(true);
        // Clamps the high time before the pulse is judged below.
        highTime->setMaximum(sent - 1);
    }
    showWarningMark(warning, triggerMarked(asked, uint32_t(std::max(highTime->value(), 0))));
    frequency->setText(formatFrequency(producedTriggerFrequency(baseHz, asked)));
}

void keepReadableDivider(controlbindings::ControlValues &values, QSpinBox *divider)
{
    for (controlbindings::ControlValue &v : values) {
        if (v.widget != divider)
            continue;
        const std::string text = v.value.toString().toStdString();
        if (!parseTriggerDivider(text)) {
            std::cerr << dividerUnreadableLine(text, uint32_t(divider->value())) << std::endl;
            // Only the divider's entry is replaced, and the values of other controls pass
            // untouched.
            v.value = divider->value();
        }
    }
}
