// Answers modal dialogs for the window tests.
#include "modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QPushButton>

ModalAnswerer::ModalAnswerer()
{
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer.start();
}

void ModalAnswerer::press(QMessageBox::StandardButton button)
{
    answers.append({Answer::Button, button, QString()});
}

void ModalAnswerer::choose(const QString &path)
{
    answers.append({Answer::File, QMessageBox::NoButton, path});
}

void ModalAnswerer::cancel()
{
    answers.append({Answer::Cancel, QMessageBox::NoButton, QString()});
}

void ModalAnswerer::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || modal == accepting)
        return;
    Seen s;
    s.title = modal->windowTitle();
    s.answered = !answers.isEmpty();
    const Answer answer = s.answered ? answers.takeFirst()
                                     : Answer{Answer::Cancel, QMessageBox::NoButton, QString()};

    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        s.question = true;
        s.text = box->text();
        s.informativeText = box->informativeText();
        s.buttons = box->standardButtons();
        if (box->defaultButton())
            s.defaultButton = box->standardButton(box->defaultButton());
        seen.append(s);
        QAbstractButton *button =
            answer.kind == Answer::Button ? box->button(answer.button) : nullptr;
        if (button)
            button->click();
        else
            box->reject();
        return;
    }
    if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
        s.proposedFile = dialog->selectedFiles().value(0);
        s.directory = dialog->directory().absolutePath();
        seen.append(s);
        if (answer.kind == Answer::File) {
            dialog->selectFile(answer.file);
            // accept() is protected; it is also a slot. Queued, so that a
            // question the dialog asks on accepting (replace the existing
            // file?) is answered by the next poll, not left waiting inside
            // this one.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            accepting = dialog;
            // Posted after the accept: a dialog still open once it has run
            // (its question answered No) takes answers again.
            QMetaObject::invokeMethod(this, [this] { accepting = nullptr; }, Qt::QueuedConnection);
        } else {
            dialog->reject();
        }
        return;
    }
    seen.append(s);
    modal->close();
}
