// Answers the modal dialogs a window opens (questions and file dialogs) in
// the order the test queued the answers, and records what each one showed.
// A dialog nobody queued an answer for is recorded and rejected, so a test
// never hangs on an unexpected question.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

class DialogAnswerer : public QObject {
public:
    struct Seen {
        bool question = false;          // a message box; otherwise a file dialog
        bool answered = false;          // an answer was queued for it
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QString proposedFile;           // file dialog: the file it proposed
        QString directory;              // file dialog: where it opened
    };

    DialogAnswerer();

    void press(QMessageBox::StandardButton button);
    void choose(const QString& fileName);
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
};
