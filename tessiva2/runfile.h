// The run data file: the words of one acquisition, without header, count
// or trailer. Binary: 32-bit words, least significant byte first, back to
// back. Text: one unsigned decimal number per line, each line flushed as it
// is written. Written by the headless run and by the window's run saving.
#pragma once

#include <cstdint>
#include <vector>

class QString;

// Creates or replaces fileName. Returns false when the file cannot be
// created or written whole; a file written only in part is removed again.
bool writeRunFile(const QString& fileName, const std::vector<uint32_t>& words, bool binary);
