#include "simclock.h"

#include <chrono>
#include <thread>

namespace sim {

namespace {
int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void SimClock::setMode(Mode m)
{
    if (m == clockMode)
        return;
    // Time goes on from where it stands, so deadlines taken before the switch
    // keep their meaning.
    const int64_t now = nowMs();
    clockMode = m;
    if (m == Wall)
        wallOriginMs = steadyMs() - now;
    else
        virtualMs = now;
}

int64_t SimClock::nowMs() const
{
    return clockMode == Virtual ? virtualMs : steadyMs() - wallOriginMs;
}

void SimClock::advance(int64_t ms)
{
    if (ms <= 0)
        return;
    if (clockMode == Virtual)
        virtualMs += ms;
    else
        wallOriginMs -= ms;    // the wall clock jumps ahead as well
}

void SimClock::waitUntil(int64_t ms)
{
    if (clockMode == Virtual) {
        if (ms > virtualMs)
            virtualMs = ms;
        return;
    }
    const int64_t wait = ms - nowMs();
    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
}

}  // namespace sim
