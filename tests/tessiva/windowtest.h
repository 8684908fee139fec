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
#include "mainwindow.h"
#include "modalanswerer.h"
#include "operationscope.h"
#include "windowtestsupport.h"

class TessivaWindowTest : public QObject {
protected:
    // Called by each test's init(); false when the directory cannot be had.
    bool enterWorkspace()
    {
        if (!enterWorkDirectory())
            return false;
        sim::reset();
        answerer = std::make_unique<ModalAnswerer>();
        return true;
    }
    // Called by each test's cleanup().
    void leaveWorkspace()
    {
        answerer.reset();
        leaveWorkDirectory();
    }

    // The working directory alone, for tests that answer their dialogs with
    // answerers of their own.
    bool enterWorkDirectory()
    {
        work = std::make_unique<QTemporaryDir>();
        if (!work->isValid())
            return false;
        oldCurrent = QDir::currentPath();
        return QDir::setCurrent(work->path());
    }
    // Every window of the test is gone by its cleanup(): the check covers
    // its whole life, the end included.
    void leaveWorkDirectory()
    {
        QDir::setCurrent(oldCurrent);
        work.reset();
        scope.verifyNoneOutside();
    }

    QString path(const QString &name) const { return work->filePath(name); }

    // A window on a fresh simulated board, started from these settings.
    std::unique_ptr<MainWindow> build(const Keys &keys,
                                      const sim::SimConfig &config = sim::SimConfig())
    {
        sim::SimConfig c = config;
        c.program = sim::Program::Tessiva;
        sim::reset(c);
        const QString file = path("in.ini");
        writeSettingsFile(file, keys);
        return std::make_unique<MainWindow>(file, QString());
    }

    std::unique_ptr<QTemporaryDir> work;
    QString oldCurrent;
    std::unique_ptr<ModalAnswerer> answerer;
    OperationScopeCheck scope;
};
