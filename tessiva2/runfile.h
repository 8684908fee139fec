// The run data file: the words of one acquisition, without header, count
// or trailer. Binary: 32-bit words, least significant byte first, back to
// back. Text: one unsigned decimal number per line. The lines are buffered,
// not flushed one by one: a run of millions of words would otherwise cost
// millions of write calls. Written by the headless run and by the window's
// run saving.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>

// Creates or replaces fileName through the one file writer. Returns an
// empty string when the file was stored whole, else the cause as the system
// gives it ("No space left on device"); an older file of that name is then
// left as it was.
QString writeRunFile(const QString& fileName, const std::vector<uint32_t>& words, bool binary);
