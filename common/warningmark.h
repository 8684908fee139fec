// The warning mark beside a control: the picture ":/warning.svg" drawn at
// 24 x 24 pixels into an empty label. Clearing it sets an empty pixmap, so
// a cleared label holds no picture at all.
#pragma once

class QAbstractButton;
class QLabel;

void showWarningMark(QLabel *label, bool warn);
// The same mark as the icon of a button, for a page whose run did not
// complete: the button is what the user pressed. Clearing it removes the
// icon.
void showWarningMark(QAbstractButton *button, bool warn);
