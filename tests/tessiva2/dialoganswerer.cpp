/*
 * Answers the queue declared in the header: a 5 ms timer polls for the active modal widget, and
 * each press, choose or cancel only appends an answer. poll takes the answer at the front for each
 * visible modal it finds, records a Seen entry, then clicks a button, accepts a chosen file or
 * rejects.
 */
#include "dialoganswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QPushButton>

DialogAnswerer::DialogAnswerer()
{
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, this, &DialogAnswerer::poll);
    timer.start();
}

void DialogAnswerer::press(QMessageBox::StandardButton button)
{
    answers.append({Answer::Button, button, QString()});
}

void DialogAnswerer::choose(const QString& fileName)
{
    answers.append({Answer::File, QMessageBox::NoButton, fileName});
}

void DialogAnswerer::cancel()
{
    answers.append({Answer::Cancel, QMessageBox::NoButton, QString()});
}

void DialogAnswerer::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    Seen s;
    s.title = modal->windowTitle();
    // With an empty queue the dialog is still recorded, with answered false, and treated as a
    // cancel.
    s.answered = !answers.isEmpty();
    const Answer answer = s.answered ? answers.takeFirst()
                                     : Answer{Answer::Cancel, QMessageBox::NoButton, QString()};

    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        s.question = true;
        s.text = box->text();
        s.buttons = box->standardButtons();
        if (box->defaultButton())
            s.defaultButton = box->standardButton(box->defaultButton());
        seen.append(s);
        // A Button answer naming a button the box lacks is handled like a cancel, and the box is
        // rejected.
        QAbstractButton* button = answer.kind == Answer::Button ? box->button(answer.button) : nullptr;
        if (button)
            button->click();
        else
            box->reject();
        return;
    }
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        s.proposedFile = dialog->selectedFiles().value(0);
        s.directory = dialog->directory().absolutePath();
        seen.append(s);
        if (answer.kind == Answer::File) {
            dialog->selectFile(answer.file);
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        return;
    }
    // Any other modal widget is recorded with only its title and closed, and it still uses up a
    // queued answer.
    seen.append(s);
    modal->close();
}
