/*
 * Moves values between settings keys and Qt controls of three kinds: spin boxes, checkable buttons
 * and combo boxes. storedValues reads each bound key, 0 when absent, into a list, and resetValues
 * keeps only bindings with a valid reset value. restoreControls applies such a list in two passes
 * around deriveRanges, and writeValues stores the controls' present values back. A widget of any
 * other kind reads as an invalid QVariant and is left unchanged when set.
 */
#include "controlbindings.h"

#include <algorithm>
#include <limits>

#include <QAbstractButton>
#include <QComboBox>
#include <QSettings>
#include <QSpinBox>
#include <QString>

#include "settingsfile.h"

namespace controlbindings {

// Clamps in 64 bits before narrowing, so 5000000000 against a maximum of 99999 gives 99999 rather
// than a wrapped int.
int clampedInt(qlonglong value, int low, int high)
{
    return int(std::max<qlonglong>(low, std::min<qlonglong>(value, high)));
}

int storedInt(const QVariant &value)
{
    return clampedInt(storedInteger(value).value_or(0), std::numeric_limits<int>::min(),
                      std::numeric_limits<int>::max());
}

QVariant controlValue(QWidget *widget)
{
    if (auto *spin = qobject_cast<QSpinBox *>(widget))
        return spin->value();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->isChecked();
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return combo->currentIndex();
    return QVariant();
}

// A spin box gets the stored integer clamped to its present range, or 0 when none is stored; a
// combo box takes the integer as its index.
void setControl(QWidget *widget, const QVariant &value)
{
    if (auto *spin = qobject_cast<QSpinBox *>(widget))
        spin->setValue(clampedInt(storedInteger(value).value_or(0), spin->minimum(), spin->maximum()));
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        button->setChecked(value.toBool());
    else if (auto *combo = qobject_cast<QComboBox *>(widget))
        combo->setCurrentIndex(storedInt(value));
}

ControlValues storedValues(QSettings &settings, const Bindings &keys)
{
    ControlValues values;
    values.reserve(keys.size());
    for (const Binding &b : keys)
        values.push_back({b.widget, settings.value(QLatin1String(b.key), 0)});
    return values;
}

// Bindings without a reset value are left out, so a reset leaves those controls as they are.
ControlValues resetValues(const Bindings &keys)
{
    ControlValues values;
    for (const Binding &b : keys) {
        if (b.reset.isValid())
            values.push_back({b.widget, b.reset});
    }
    return values;
}

void writeValues(QSettings &settings, const Bindings &keys)
{
    for (const Binding &b : keys)
        settings.setValue(QLatin1String(b.key), controlValue(b.widget));
}

void restoreControls(const ControlValues &values, const std::function<void()> &deriveRanges)
{
    for (const ControlValue &v : values)
        setControl(v.widget, v.value);
    // Only now do the ranges follow from the new values; a value that was
    // clamped by a range the old state had is set again within the new one.
    // No range depends on a value it limits, so one more pass settles.
    deriveRanges();
    for (const ControlValue &v : values)
        setControl(v.widget, v.value);
}

}  // namespace controlbindings
