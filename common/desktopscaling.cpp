#include "desktopscaling.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace {

// With Qt's scaling at a factor that is not a whole number, Qt 5 tells the
// X window manager a resize step of one pixel together with the base size
// of a window that never set one, (-1, -1). fluxbox adds that base to the
// steps in unsigned arithmetic and makes the window 65535 x 65535 the
// moment it is mapped (the program then spins repainting it). Each window
// is given its widget's own base size (0 x 0 unless the program set one)
// before it is mapped: a widget's show event comes before the map.
class BaseSizeKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            QWindow *handle = widget->isWindow() ? widget->windowHandle() : nullptr;
            if (handle && handle->baseSize() != widget->baseSize())
                handle->setBaseSize(widget->baseSize());
        }
        return false;
    }
};

void keepBaseSizes()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(new BaseSizeKeeper(app));
}

}  // namespace

void enableDesktopScaling()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    // Run once the application object exists.
    qAddPreRoutine(keepBaseSizes);
}
