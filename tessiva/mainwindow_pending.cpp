// Operations of the other tabs that are not built yet: each does nothing and
// returns a neutral value, so that construction, settings and connection run
// their whole sequence. Each is replaced, one by one, by its real version in
// the file of its concern.
#include "mainwindow.h"

// Control coupling
void MainWindow::settingsChanged() {}
void MainWindow::applyAxisFix() {}

// Clock, trigger and status
void MainWindow::on_checkExternalClock_clicked(bool) {}
void MainWindow::writeClockConfig() {}
void MainWindow::setClockSource(bool) {}
void MainWindow::readClockStatus(bool) {}
// Reports success, so that a healthy link shows as connected until the real
// timestamp read decides.
bool MainWindow::readFpgaTimestamp() { return true; }

// TDC engine and counter configuration
void MainWindow::on_acqMemSwitchButton_clicked() {}
void MainWindow::applySettings() {}
void MainWindow::programTdcModules(uint32_t, int, bool) {}
void MainWindow::writeIntensityTiming(uint32_t) {}
void MainWindow::sendRotation(uint8_t, uint32_t) {}
void MainWindow::sendRotations() {}

// Histogram plot
void MainWindow::on_histField_valueChanged(int) {}
void MainWindow::onXRangeChanged() {}
void MainWindow::onYRangeChanged() {}
void MainWindow::on_checkFixX_clicked() {}
void MainWindow::on_checkFixY_clicked() {}
void MainWindow::on_resetDisplayButton_clicked() {}
void MainWindow::setupPlot() {}
void MainWindow::drawHistogram(unsigned) {}

// Preview loop
void MainWindow::on_startPreviewButton_clicked() {}
void MainWindow::on_checkAutoUpdate_clicked(bool) {}
void MainWindow::updatePreview() {}
void MainWindow::on_persistenceField_valueChanged(int) {}
void MainWindow::on_intensityBar_elemChanged(int, uint32_t, uint32_t) {}
void MainWindow::on_savePreviewButton_clicked() {}
bool MainWindow::readPreviewFrame() { return false; }
void MainWindow::accumulateDensity() {}
void MainWindow::accumulateFrame() {}
void MainWindow::showPreviewTotals() {}
void MainWindow::savePreviewHistogram(const QString &) {}

// TDC data acquisition
void MainWindow::on_acqRunButton_clicked() {}
void MainWindow::on_acqReadMemButton_clicked() {}
void MainWindow::on_acqSaveButton_clicked() {}

// Intensity counters
void MainWindow::on_intRunButton_clicked() {}
void MainWindow::on_intSaveButton_clicked() {}
void MainWindow::readIntensities() {}
void MainWindow::saveIntensities(const QString &) {}

// Remote control
void MainWindow::on_netListen_clicked() {}
void MainWindow::on_netClose_clicked() {}
void MainWindow::newConnection() {}
void MainWindow::newData(QTcpSocket *) {}
void MainWindow::processLine(QTcpSocket *, QString &) {}

// Post-processing
void MainWindow::on_procButton_clicked() {}
void MainWindow::on_procWriteButton_clicked() {}
void MainWindow::on_procResetButton_clicked() {}
void MainWindow::on_procSaveButton_clicked() {}
void MainWindow::on_procLoadButton_clicked() {}
void MainWindow::on_procDataSaveButton_clicked() {}
void MainWindow::on_procDataLoadButton_clicked() {}
void MainWindow::on_procProgSaveButton_clicked() {}
void MainWindow::applyProcessing(bool) {}
void MainWindow::updateProgram() {}
void MainWindow::loadProcessing(std::istream &) {}

// Histogram rotation and pixel mask
void MainWindow::on_rotHistField_valueChanged(int) {}
void MainWindow::on_rotField_valueChanged(int) {}
void MainWindow::on_rotAlignButton_clicked() {}
void MainWindow::on_rotResetButton_clicked() {}
void MainWindow::on_rotSaveButton_clicked() {}
void MainWindow::on_rotLoadButton_clicked() {}
void MainWindow::on_maskResetButton_clicked() {}
void MainWindow::saveRotation(std::ostream &) {}
void MainWindow::loadRotation(std::istream &) {}
void MainWindow::updateMask() {}

// Statistics
void MainWindow::on_statsChoose_valueChanged(int) {}
void MainWindow::showStatistics(int) {}
