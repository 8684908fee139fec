// Answers the modal dialogs the window opens (questions and file dialogs)
// in the order the test queued the answers, and records each one's title
// and text. A dialog with no queued answer is recorded and rejected, so a
// test never hangs on an unexpected question.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

class DialogAnswers : public QObject {
public:
    struct Seen {
        QString title;
        QString text;                       // message box text
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QString proposedFile;               // file dialog: what it proposed
        bool answered = false;
    };

    DialogAnswers();

    void press(QMessageBox::StandardButton button);
    void choose(const QString& path);
    void cancel();

    QList<Seen> seen;
    int pending() const { return queue.size(); }

private:
    struct Answer {
        QMessageBox::StandardButton button = QMessageBox::NoButton;
        QString file;
        bool cancel = false;
    };
    void poll();

    QTimer timer;
    QList<Answer> queue;
};
