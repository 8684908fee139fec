/*
 * Lists labels, check boxes and push buttons among all of root's descendants whose text, in the
 * widget's own font, is wider than the room the widget leaves it or more than a pixel taller than
 * the widget.
 */
#include "clippedtexts.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

QStringList clippedTexts(const QWidget& root)
{
    QStringList clipped;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        QString text;
        int room = w->width();
        if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
        } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
            text = c->text();
            room -= 22;  // the indicator and its gap
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            text = b->text();
            room -= 8;
        }
        // Widgets of any other type keep an empty text and are skipped, as are captions left
        // empty.
        if (text.isEmpty())
            continue;
        // Flag 0 measures each line feed as a new line, so a two-line caption needs two lines'
        // height.
        const QSize need = QFontMetrics(w->font()).size(0, text);
        // A line one pixel taller than its label loses nothing visible.
        if (need.width() > room || need.height() > w->height() + 1)
            clipped << QStringLiteral("%1 \"%2\" needs %3x%4, has %5x%6")
                           .arg(w->objectName(), text.replace('\n', '|'))
                           .arg(need.width())
                           .arg(need.height())
                           .arg(room)
                           .arg(w->height());
    }
    return clipped;
}
