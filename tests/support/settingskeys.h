// Settings files a window test starts from: the keys and values in the
// order they are written, written whole, and one set of keys laid over
// another.
#pragma once

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QVariant>

using Keys = QList<QPair<QString, QVariant>>;
Q_DECLARE_METATYPE(Keys)

// Writes exactly these keys (a file left from before is cleared first).
inline void writeSettingsFile(const QString &fileName, const Keys &keys)
{
    QSettings settings(fileName, QSettings::IniFormat);
    settings.clear();
    for (const auto &k : keys)
        settings.setValue(k.first, k.second);
}

// base with the given keys replaced or added.
inline Keys withKeys(Keys base, const Keys &changes)
{
    for (const auto &c : changes) {
        bool found = false;
        for (auto &k : base) {
            if (k.first == c.first) {
                k.second = c.second;
                found = true;
            }
        }
        if (!found)
            base.append(c);
    }
    return base;
}
