#include "editorkeys.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QObject>
#include <QWidget>

namespace {

// Claims the keys before the shortcuts see them: a widget that accepts the
// shortcut-override event gets the key press itself.
class ReturnStaysInEditor : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                event->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void keepReturnInEditors(QWidget *window)
{
    auto *filter = new ReturnStaysInEditor(window);
    for (QAbstractSpinBox *box : window->findChildren<QAbstractSpinBox *>())
        box->installEventFilter(filter);
    for (QLineEdit *edit : window->findChildren<QLineEdit *>())
        if (!edit->isReadOnly())
            edit->installEventFilter(filter);
}
