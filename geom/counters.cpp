#include "geom/counters.h"

#include "render/messages.h"

CounterBlock gCounterTotals;
thread_local constinit CounterBlock* tCounterBlock = &gCounterTotals;

void CounterBlockAdd(CounterBlock& into, const CounterBlock& from) {
    for (int i = 0; i < COUNTER_SLOTS; i++) {
        into.tests[i] += from.tests[i];
        into.hits[i] += from.hits[i];
    }
}

int CounterSlotTake() {
    // Taken while the program starts, before any thread but the main one exists.
    static int next = 0;
    if (next >= COUNTER_SLOTS) ReportFatal("Too many intersection counters.\n");
    return next++;
}
