/*
 * A 5 ms timer looks for the active modal widget and hands it the front of the queue. Each visible
 * modal consumes one answer, whichever kind it is, and a cancel stands in when the queue is empty.
 */
#include "dialoganswers.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QFileDialog>

DialogAnswers::DialogAnswers()
{
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, this, &DialogAnswers::poll);
    timer.start();
}

void DialogAnswers::press(QMessageBox::StandardButton button)
{
    Answer a;
    a.button = button;
    queue.append(a);
}

void DialogAnswers::choose(const QString& path)
{
    Answer a;
    a.file = path;
    queue.append(a);
}

void DialogAnswers::cancel()
{
    Answer a;
    a.cancel = true;
    queue.append(a);
}

void DialogAnswers::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    Seen s;
    s.title = modal->windowTitle();
    s.answered = !queue.isEmpty();
    Answer answer;
    answer.cancel = true;
    if (s.answered)
        answer = queue.takeFirst();

    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        s.text = box->text();
        if (box->defaultButton())
            s.defaultButton = box->standardButton(box->defaultButton());
        seen.append(s);
        // A button the box lacks, such as NoButton from a file answer, gives null and the box is
        // rejected.
        QAbstractButton* button = answer.cancel ? nullptr : box->button(answer.button);
        if (button)
            button->click();
        else
            box->reject();
        return;
    }
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        s.proposedFile = dialog->selectedFiles().value(0);
        seen.append(s);
        // A press answer carries an empty file, so it rejects a file dialog.
        if (!answer.cancel && !answer.file.isEmpty()) {
            dialog->selectFile(answer.file);
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        return;
    }
    // Other modal widgets are recorded with their title only and closed; an answer taken for them
    // is spent.
    seen.append(s);
    modal->close();
}
