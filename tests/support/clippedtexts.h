// Fixed-size texts that do not fit their widget under the widget's own
// font: labels, check boxes and push buttons of a form without layouts. A
// clipped caption is easy to miss on a screenshot; the form tests and the
// screenshot tools list them.
#pragma once

#include <QStringList>

class QWidget;

// One entry per clipped text: object name, text (line feeds shown as '|'),
// the size it needs and the room it has.
QStringList clippedTexts(const QWidget& root);
