// Answers the modal dialogs a window opens (questions and file dialogs), in
// the order the test queued the answers, and records what each dialog
// showed. Dialogs nobody queued an answer for are recorded and rejected, so
// a test never hangs on an unexpected question.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

class ModalAnswerer : public QObject {
public:
    struct Seen {
        bool isQuestion = false;        // a QMessageBox; otherwise a QFileDialog
        bool expected = false;          // an answer was queued for it
        QString title;
        QString text;                   // message box text
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QString proposedFile;           // file dialog: the file it proposed
        QString directory;              // file dialog: the directory it opened in
    };

    ModalAnswerer();

    void pressButton(QMessageBox::StandardButton button);
    void chooseFile(const QString &path);
    void cancelDialog();

    QList<Seen> seen;
    int unanswered() const { return answers.size(); }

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
