// Ending the process from inside the window's constructor.
#include "processend.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

void endProcess(int status)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::exit(status);
}
