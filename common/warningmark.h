// The warning mark beside a control: the picture ":/warning.svg" drawn at
// 24 x 24 pixels into an empty label. Clearing it sets an empty pixmap, so
// a cleared label holds no picture at all.
#pragma once

class QLabel;

void showWarningMark(QLabel *label, bool warn);
