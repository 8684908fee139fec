#include "filesave.h"

#include <QFile>
#include <QMessageBox>

#include <iostream>

bool writeWholeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    const bool written = file.write(data) == data.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

void reportUnwritten(QWidget* parent, const QString& path)
{
    const QString text = path + QStringLiteral(" could not be written.");
    std::cout << text.toUtf8().toStdString() << std::endl;
    QMessageBox::warning(parent, QStringLiteral("Write error"), text);
}
