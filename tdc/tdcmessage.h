// One-line messages of the correction engine on the standard error stream.
#pragma once

#include <iostream>
#include <string>

// Writes `line`, a newline, and flushes, so that the line is complete even if
// the program stops right after it.
inline void tdcMessage(const std::string &line)
{
    std::cerr << line << std::endl;
}
