#include "render/stats.h"

#include <sys/times.h>
#include <unistd.h>

Stats gStats;

CpuTime CpuTimes() {
    struct tms t;
    times(&t);
    double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return {static_cast<double>(t.tms_utime) / ticks, static_cast<double>(t.tms_stime) / ticks};
}
