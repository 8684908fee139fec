// The warning mark beside a control: the picture ":/warning.svg" drawn at
// 24 x 24 pixels into an empty label, or an empty picture of that size.
#pragma once

class QLabel;

void showWarningMark(QLabel* label, bool warn);
