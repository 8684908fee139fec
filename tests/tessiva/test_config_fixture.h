// What the configuration tests of Tessiva's window share: a working
// directory of their own, a settings file with saved state (so no question
// is asked), widget access by object name, and the words the simulated
// board received.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QListWidget>

#include <array>

#include "board.h"
#include "mainwindow.h"
#include "streamcapture.h"
#include "unit_tdc.h"
#include "windowtest.h"

namespace configtest {

using Words = std::vector<uint32_t>;

// Sets a control as the user would: spin box value, check box state or
// combo box index (each change runs the window's coupling).
inline void setControl(QWidget &window, const QString &name, const QVariant &value)
{
    QWidget *w = widget<QWidget>(window, name);
    if (auto *spin = qobject_cast<QSpinBox *>(w))
        spin->setValue(value.toInt());
    else if (auto *button = qobject_cast<QAbstractButton *>(w))
        button->setChecked(value.toBool());
    else if (auto *combo = qobject_cast<QComboBox *>(w))
        combo->setCurrentIndex(value.toInt());
    else
        qFatal("%s is not a control", qPrintable(name));
}

inline void setControls(QWidget &window, const Keys &controls)
{
    for (const auto &c : controls)
        setControl(window, c.first, c.second);
}

// The text of a display: a label or a line edit.
inline QString displayText(QWidget &window, const QString &name)
{
    QWidget *w = widget<QWidget>(window, name);
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    qFatal("%s is not a display", qPrintable(name));
    return QString();
}

// A warning holder shows its picture.
inline bool warns(QWidget &window, const QString &name)
{
    return !widget<QLabel>(window, name)->pixmap(Qt::ReturnByValue).isNull();
}

// The button's icon is the given resource's picture.
inline bool showsIcon(QWidget &window, const QString &name, const QString &resource)
{
    const QSize size(40, 100);
    const QImage shown = widget<QAbstractButton>(window, name)->icon().pixmap(size).toImage();
    return !shown.isNull() && shown == QIcon(resource).pixmap(size).toImage();
}

// The blocks the board received from entry `from` of its trace on.
inline std::vector<Words> blocksSince(size_t from)
{
    std::vector<Words> out;
    const auto &entries = sim::board().trace().entries();
    for (size_t i = from; i < entries.size(); ++i) {
        if (entries[i].kind == sim::TraceEntry::Block)
            out.push_back(entries[i].words);
    }
    return out;
}

inline size_t traceSize()
{
    return sim::board().trace().entries().size();
}

// The value words of register writes ({(target << 24) | 1, value}) to one
// target, in order.
inline Words registerValues(const std::vector<Words> &blocks, uint8_t target)
{
    Words out;
    for (const Words &b : blocks) {
        if (b.size() == 2 && b[0] == ((uint32_t(target) << 24) | 1))
            out.push_back(b[1]);
    }
    return out;
}

inline QString hexWords(const Words &words)
{
    QStringList parts;
    for (uint32_t w : words)
        parts << QString::number(w, 16).rightJustified(8, '0');
    return parts.join(' ');
}

// The four mask words of a settings file (bit i of word g: pixel 64 g + i).
using MaskWords = std::array<quint64, 4>;

inline Keys withMasks(const Keys &base, const MaskWords &masks)
{
    Keys changes;
    for (int g = 0; g < 4; ++g)
        changes.append({QStringLiteral("Acquisition/Mask%1").arg(g), masks[size_t(g)]});
    return withKeys(base, changes);
}

// Mask files and the masks a window holds before one is read: full words,
// single bits at both ends of a group, words with their top bit set (which
// a signed read would take for negative).
struct MaskCase {
    const char *name;
    MaskWords before;
    MaskWords file;
};

inline std::vector<MaskCase> maskCases()
{
    const quint64 all = ~quint64(0);
    const quint64 top = quint64(1) << 63;
    return {
        {"a group's first byte and two pixels of the third", {0, 0, 0, 0}, {255, 0, 3, 0}},
        {"ends of every group over scattered pixels",
         {quint64(1) << 10, 0, top, 0x00F0},
         {1 | top, 1 | top, 1 | top, 1 | top}},
        {"alternate pixels over nothing", {0, 0, 0, 0},
         {0xAAAAAAAAAAAAAAAAull, 0x5555555555555555ull, 0xAAAAAAAAAAAAAAAAull, 0x5555555555555555ull}},
        {"every pixel over half of them", {all, 0, all, 0}, {all, all, all, all}},
        {"no pixel over a masked state", {0xFF00, 6, 0, all}, {0, 0, 0, 0}},
    };
}

inline MaskWords unionOf(const MaskWords &a, const MaskWords &b)
{
    MaskWords u;
    for (size_t g = 0; g < 4; ++g)
        u[g] = a[g] | b[g];
    return u;
}

// Where the window's mask items or the mask the simulated TDC engine
// received differ from the expected words, one entry per place.
inline QStringList maskDifferences(QWidget &window, const MaskWords &expected)
{
    auto *list = window.findChild<QListWidget *>(QStringLiteral("maskList"));
    const auto &tdc = dynamic_cast<const sim::TdcUnit &>(*sim::board().unit(4));
    QStringList wrong;
    for (size_t g = 0; g < 4; ++g) {
        quint64 ticked = 0;
        for (int i = 0; i < 64; ++i) {
            if (list->item(int(64 * g + size_t(i)))->checkState() == Qt::Checked)
                ticked |= quint64(1) << i;
        }
        auto hex = [](quint64 v) { return QString::number(v, 16); };
        if (ticked != expected[g])
            wrong << QStringLiteral("items of group %1: %2 instead of %3")
                         .arg(g).arg(hex(ticked), hex(expected[g]));
        if (tdc.state().mask[g] != expected[g])
            wrong << QStringLiteral("board mask %1: %2 instead of %3")
                         .arg(g).arg(hex(tdc.state().mask[g]), hex(expected[g]));
    }
    return wrong;
}

}  // namespace configtest
