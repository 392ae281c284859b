// The progress line's text.
#include "render/progress.h"

#include <gtest/gtest.h>

namespace {

// A negative time left reads as unknown, while 0 still prints 0:00. Hours appear once they are
// reached: 72 s gives 1:12, and 3725 = 3600 + 2 * 60 + 5 gives 1:02:05.
TEST(ProgressText, ShareRateAndTimeLeft) {
    struct Case {
        int pass;
        double share, rate, left;
        const char* text;
    } cases[] = {
        {0, 0.375, 152340.4, 72, " 37.5% traced, 152340 eye rays/s, 1:12 left"},
        {0, 0, 0, -1, "  0.0% traced, 0 eye rays/s, time left unknown"},
        {0, 1, 9e6, 0, "100.0% traced, 9000000 eye rays/s, 0:00 left"},
        {1, 0.5, 1000, 3725, "supersampling:  50.0% traced, 1000 eye rays/s, 1:02:05 left"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressText(c.pass, c.share, c.rate, c.left), c.text);
    }
}

}  // namespace
