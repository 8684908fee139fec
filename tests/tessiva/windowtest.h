// The base of the Tessiva window tests: each test runs in a fresh working
// directory (the window reads and writes its state files there), on a fresh
// simulated board, with every question and dialog answered by `answerer`.
#pragma once

#include <QDir>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "board.h"
#include "modalanswerer.h"

class WindowTest : public QObject {
protected:
    // Called by each test's init(); false when the directory cannot be had.
    bool enterWorkspace()
    {
        work = std::make_unique<QTemporaryDir>();
        if (!work->isValid())
            return false;
        oldCurrent = QDir::currentPath();
        if (!QDir::setCurrent(work->path()))
            return false;
        sim::reset();
        answerer = std::make_unique<ModalAnswerer>();
        return true;
    }
    // Called by each test's cleanup().
    void leaveWorkspace()
    {
        answerer.reset();
        QDir::setCurrent(oldCurrent);
        work.reset();
    }
    QString path(const QString &name) const { return work->filePath(name); }

    std::unique_ptr<QTemporaryDir> work;
    QString oldCurrent;
    std::unique_ptr<ModalAnswerer> answerer;
};
