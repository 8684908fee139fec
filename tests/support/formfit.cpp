#include "formfit.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTabWidget>
#include <QWidget>

namespace {

// The part of a widget, in its own coordinates, that lies inside all of
// its parents up to its window.
// A page a scroll area scrolls: all of it can be brought into view.
bool isScrolledPage(const QWidget &w)
{
    const QWidget *viewport = w.parentWidget();
    const auto *scroll = viewport ? qobject_cast<const QScrollArea *>(viewport->parentWidget()) : nullptr;
    return scroll && scroll->widget() == &w;
}

// The part of a widget, in its own coordinates, that lies inside all of
// its parents up to its window, or up to the page a scroll area scrolls.
QRect shownPart(const QWidget &w)
{
    QRect part = w.rect();
    QPoint offset;
    for (const QWidget *child = &w; child->parentWidget() && !child->isWindow() && !isScrolledPage(*child);
         child = child->parentWidget()) {
        offset += child->pos();
        part &= child->parentWidget()->rect().translated(-offset);
    }
    return part;
}

// Inside a list, a text box or another scroll area's own contents. The
// form's pages inside the window's scroll area are the form itself and
// are checked like any other.
bool inScrollArea(const QWidget &w)
{
    for (const QWidget *child = &w; child->parentWidget() && !child->isWindow();
         child = child->parentWidget()) {
        if (isScrolledPage(*child))
            return false;
        if (qobject_cast<const QAbstractScrollArea *>(child->parentWidget()))
            return true;
    }
    return false;
}

struct Caption {
    bool isCaption = false;
    QString text;
    int textLeft = 0;       // where the text starts inside the widget
    QSize room;             // the room the widget leaves for the text
};

Caption captionOf(const QWidget &w)
{
    const QStyle *style = w.style();
    if (auto *label = qobject_cast<const QLabel *>(&w)) {
        if (label->wordWrap() || !label->pixmap(Qt::ReturnByValue).isNull())
            return {true, QString(), 0, QSize()};
        const QRect inside = label->contentsRect();
        const int indent = std::max(label->indent(), 0);
        const int margin = label->margin();
        return {true, label->text(), inside.left() + margin + indent,
                inside.size() - QSize(2 * margin + indent, 2 * margin)};
    }
    if (qobject_cast<const QCheckBox *>(&w) || qobject_cast<const QRadioButton *>(&w)) {
        const bool check = qobject_cast<const QCheckBox *>(&w) != nullptr;
        const int indicator = style->pixelMetric(
            check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth, nullptr, &w);
        const int spacing = style->pixelMetric(
            check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing, nullptr, &w);
        const auto *button = static_cast<const QAbstractButton *>(&w);
        return {true, button->text(), indicator + spacing,
                QSize(w.width() - indicator - spacing, w.height())};
    }
    if (auto *button = qobject_cast<const QPushButton *>(&w)) {
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &w);
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &w);
        const int iconWidth = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        // A mnemonic's ampersand takes no room.
        QString text = button->text();
        text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        return {true, text, margin / 2 + frame,
                QSize(w.width() - margin - 2 * frame - iconWidth, w.height())};
    }
    return {};
}

// The problem of one widget as it is placed now, or an empty text.
QString problemOf(const QWidget &w)
{
    const Caption caption = captionOf(w);
    if (!caption.isCaption) {
        const QWidget *parent = w.parentWidget();
        if (parent->rect().contains(w.geometry()))
            return QString();
        return QStringLiteral("%1 at %2,%3 %4x%5 reaches past %6 of %7x%8")
            .arg(w.objectName()).arg(w.x()).arg(w.y()).arg(w.width()).arg(w.height())
            .arg(parent->objectName()).arg(parent->width()).arg(parent->height());
    }
    if (caption.text.isEmpty())
        return QString();
    // The text starts at its left edge; what lies past the shown part of
    // the widget is cut even where the widget itself would have room.
    const QRect shown = shownPart(w);
    const QSize room(std::min(caption.room.width(), shown.right() + 1 - caption.textLeft),
                     std::min(caption.room.height(), shown.height()));
    const QSize need = QFontMetrics(w.font()).size(0, caption.text);
    // A line one pixel taller than its widget loses nothing visible.
    if (need.width() <= room.width() && need.height() <= room.height() + 1)
        return QString();
    return QStringLiteral("%1 \"%2\" needs %3x%4, has %5x%6")
        .arg(w.objectName(), QString(caption.text).replace('\n', '|'))
        .arg(need.width()).arg(need.height()).arg(room.width()).arg(room.height());
}

void collectShown(const QWidget &window, QStringList &problems)
{
    QApplication::processEvents();
    for (const QWidget *w : window.findChildren<QWidget *>()) {
        // Unnamed and qt_ widgets belong to Qt's own compound widgets.
        if (!w->isVisible() || w->isWindow() || w->objectName().isEmpty()
            || w->objectName().startsWith(QLatin1String("qt_")) || inScrollArea(*w) || isScrolledPage(*w))
            continue;
        const QString problem = problemOf(*w);
        if (!problem.isEmpty() && !problems.contains(problem))
            problems << problem;
    }
}

}  // namespace

QStringList cutOffParts(QWidget &window)
{
    if (!window.isVisible())
        window.show();
    QStringList problems;
    collectShown(window, problems);
    for (QTabWidget *tabs : window.findChildren<QTabWidget *>()) {
        const int shownPage = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            collectShown(window, problems);
        }
        tabs->setCurrentIndex(shownPage);
    }
    return problems;
}

QString desktopScaleProblem()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int fontDpi = qEnvironmentVariableIsSet("QT_FONT_DPI") ? qEnvironmentVariableIntValue("QT_FONT_DPI") : 96;
    const qreal scale = fontDpi / 96.0;
    if (!screen)
        return QStringLiteral("no screen");
    if (qAbs(screen->devicePixelRatio() - scale) > 1e-6 || qAbs(screen->logicalDotsPerInch() - 96) > 1e-6)
        return QStringLiteral("scale %1 at %2 dpi, expected %3 at 96 dpi")
            .arg(screen->devicePixelRatio()).arg(screen->logicalDotsPerInch()).arg(scale);
    return QString();
}
