// Answers the modal dialogs a window opens (questions and file dialogs), in
// the order the test queued the answers, and records what each dialog
// showed. A dialog nobody queued an answer for is recorded and rejected, so
// a test never hangs on an unexpected question. Shared by the window tests
// of all three programs.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class ModalAnswerer : public QObject {
public:
    struct Seen {
        bool question = false;          // a QMessageBox; otherwise a QFileDialog
        bool answered = false;          // an answer was queued for it
        QString title;
        QString text;                   // message box text
        QString informativeText;        // message box: the line below the text
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QString proposedFile;           // file dialog: the file it proposed
        QString directory;              // file dialog: the directory it opened in
    };

    ModalAnswerer();

    // Queue the next answer: press a message box button, accept a file
    // dialog with the given file, or reject whatever opens.
    void press(QMessageBox::StandardButton button);
    void choose(const QString &path);
    void cancel();

    QList<Seen> seen;
    int pending() const { return answers.size(); }

private:
    struct Answer {
        enum Kind { Button, File, Cancel } kind;
        QMessageBox::StandardButton button;
        QString file;
    };
    void poll();

    QTimer timer;
    QList<Answer> answers;
    // The file dialog last answered: its accept is queued, and until that
    // has run the dialog must not take the next answer.
    QPointer<QWidget> accepting;
};
