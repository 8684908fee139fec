// Statistics page: the calibration of one channel of the correction as a
// table.
#include "mainwindow.h"

#include <QSpinBox>
#include <QStringList>
#include <QTableWidget>
#include <QTableWidgetItem>

#include "statisticstable.h"
#include "ui_mainwindow.h"

void MainWindow::on_statsChoose_valueChanged(int tdc)
{
    showStatistics(tdc);
}

void MainWindow::showStatistics(int channel)
{
    QTableWidget *table = ui->statsTable;
    table->clear();
    // The engine always holds channels; an empty set shows the headers only
    // instead of taking an index modulo zero.
    const std::vector<statisticstable::Row> rows =
        correction.channels.empty()
            ? std::vector<statisticstable::Row>()
            : statisticstable::rows(correction.channel(uint32_t(channel)));
    table->setRowCount(int(rows.size()));
    table->setColumnCount(statisticstable::columnCount);
    QStringList labels;
    for (const char *header : statisticstable::headers())
        labels << QString::fromLatin1(header);
    table->setHorizontalHeaderLabels(labels);

    for (size_t k = 0; k < rows.size(); ++k) {
        for (int c = 0; c < statisticstable::columnCount; ++c)
            table->setItem(int(k), c,
                           new QTableWidgetItem(QString::fromStdString(rows[k][size_t(c)])));
    }
    // The default width would wrap the factors ("1.000,0.000,0.000") over
    // two lines.
    table->resizeColumnsToContents();
}
