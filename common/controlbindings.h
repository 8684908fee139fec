// Settings keys bound one to one to controls of a window (spin boxes by
// value, check boxes by state, combo boxes by current index), and restoring
// stored values into controls whose ranges depend on one another.
#pragma once

#include <functional>
#include <vector>

#include <QVariant>

class QSettings;
class QWidget;

namespace controlbindings {

// One key of the current settings group and its control. reset is the value
// "Reset settings" restores; an invalid QVariant leaves the control as it is.
struct Binding {
    const char *key;
    QWidget *widget;
    QVariant reset;
};
using Bindings = std::vector<Binding>;

// A value waiting to be put into its control.
struct ControlValue {
    QWidget *widget;
    QVariant value;
};
using ControlValues = std::vector<ControlValue>;

// value limited to low..high.
int clampedInt(qlonglong value, int low, int high);
// A stored integer limited to the range of int (0 when it is not a whole
// number), for indices: a too large one selects nothing, as any index
// beyond the items does.
int storedInt(const QVariant &value);

// The control's value (QVariant() for a widget of another kind), and setting
// it; a spin box is given the value limited to its range (read at full
// width: a value beyond the maximum gives the maximum, below the minimum
// the minimum), a combo box its index.
QVariant controlValue(QWidget *widget);
void setControl(QWidget *widget, const QVariant &value);

// The stored value of every key of the current group, in order; a missing
// key reads as 0 (or false).
ControlValues storedValues(QSettings &settings, const Bindings &keys);
// The reset value of every key that has one, in order.
ControlValues resetValues(const Bindings &keys);
// Writes every key of the group from its control.
void writeValues(QSettings &settings, const Bindings &keys);

// Puts the values into their controls so that each ends with exactly its
// value wherever the ranges derived from the other values allow it,
// whatever order the values come in and whatever the controls held before:
// set them all, let deriveRanges set the ranges and limits that follow from
// them, and set them all once more. A value that no range allows stays
// clamped.
void restoreControls(const ControlValues &values, const std::function<void()> &deriveRanges);

}  // namespace controlbindings
