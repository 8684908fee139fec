// What the tests of Tessiva's main-window form share: the form set up on a
// plain window, and its objects found by name.
#pragma once

#include "ui_mainwindow.h"

#include <QMainWindow>
#include <QString>

#include <memory>

// The base of the form tests: each test sets the form up afresh on a plain
// window, so that nothing of the program's own window logic takes part.
class TessivaFormTest : public QObject {
protected:
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<Ui_MainWindow> ui;

    template <typename T>
    T *find(const char *name)
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }

    // Called by each test's init() and cleanup().
    void setUpForm()
    {
        window = std::make_unique<QMainWindow>();
        ui = std::make_unique<Ui_MainWindow>();
        ui->setupUi(window.get());
    }
    void tearDownForm()
    {
        ui.reset();
        window.reset();
    }
};
