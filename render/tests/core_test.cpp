// Messages, counted allocation, the random generator and the report texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "render/memory.h"
#include "render/messages.h"
#include "render/random.h"
#include "render/report.h"
#include "render/settings.h"

namespace {

// Collects what a function writes to a FILE*.
template <class F>
std::string Capture(F write) {
    // open_memstream allocates the buffer itself and brings buf and len up to date only on a flush
    // or close. The string is therefore built after fclose, and the buffer is then released with
    // free. Passing len keeps any zero byte in the text.
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    write(f);
    std::fclose(f);
    std::string text(buf, len);
    std::free(buf);
    return text;
}

class CoreTest : public testing::Test {
protected:
    void SetUp() override {
        // The threadsafe style starts the test binary anew for each EXPECT_EXIT and runs the test
        // again up to that statement, so this SetUp also prepares the settings in the child
        // process.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        SettingsDefaults();
        gSettings.progName = "lumdraw";
        InputStream = nullptr;
    }
};

// Levels 2 and 3 exit with the level less one, while 4 and -1, which lie outside the known levels,
// share the "Unknown error" prefix and status 3. The patterns are anchored at both ends, so an
// extra line or a missing newline fails as well.
TEST_F(CoreTest, MessageLevelsPrefixesAndStatuses) {
    struct Case {
        int level;
        int status;
        const char* expected;
    } cases[] = {
        {2, 1, "^lumdraw: Error: boom 7\n$"},
        {3, 2, "^lumdraw: Fatal error: boom 7\n$"},
        {4, 3, "^lumdraw: Unknown error: boom 7\n$"},
        {-1, 3, "^lumdraw: Unknown error: boom 7\n$"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(ReportMessage(c.level, "boom %d\n", 7), testing::ExitedWithCode(c.status),
                    c.expected);
    }
}

TEST_F(CoreTest, MessagesCarryTheScenePositionWhileReading) {
    InputStream = stdin;
    InputFileName = "a.scn";
    InputLine = 12;
    EXPECT_EXIT(ReportMessage(MSG_FATAL, "bad\n"), testing::ExitedWithCode(2),
                "^lumdraw: Fatal error: a.scn, line 12: bad\n$");
    // InputFileName and InputLine keep their values here, so the second message shows that the
    // stream alone decides whether a position is printed.
    InputStream = nullptr;
    EXPECT_EXIT(ReportMessage(MSG_FATAL, "bad\n"), testing::ExitedWithCode(2),
                "^lumdraw: Fatal error: bad\n$");
}

TEST_F(CoreTest, QuietSuppressesOnlyLevelZeroWarnings) {
    // A warning returns to its caller instead of ending the process, so both levels can be
    // captured in one go without a child process.
    auto warn = [](bool quiet) {
        gSettings.quiet = quiet;
        SetMessageQuiet(quiet);
        testing::internal::CaptureStderr();
        ReportMessage(MSG_QUIET_WARNING, "zero\n");
        ReportMessage(MSG_WARNING, "one\n");
        return testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(warn(false), "lumdraw: Warning: zero\nlumdraw: Warning: one\n");
    EXPECT_EQ(warn(true), "lumdraw: Warning: one\n");
}

TEST_F(CoreTest, AllocationCountsEveryByteRequested) {
    // The counter runs for the whole process and other tests may have added to it, so only the
    // difference from this start is compared.
    unsigned long before = AllocTotal();
    void* a = AllocBytes(10);
    int* b = static_cast<int*>(AllocCleared(4, sizeof(int)));
    char* empty = CopyString("");
    char* word = CopyString("abc");
    // Strings count their terminator: the empty one adds 1 and "abc" adds 4. With a 4-byte int the
    // sum is 10 + 16 + 1 + 4 = 31.
    EXPECT_EQ(AllocTotal() - before, 10 + 4 * sizeof(int) + 1 + 4);
    // Copying null gives null and requests nothing, which the unchanged total on the next line
    // confirms.
    EXPECT_EQ(CopyString(nullptr), nullptr);
    EXPECT_EQ(AllocTotal() - before, 10 + 4 * sizeof(int) + 1 + 4);
    for (int i = 0; i < 4; i++) EXPECT_EQ(b[i], 0);
    EXPECT_STREQ(empty, "");
    EXPECT_STREQ(word, "abc");
    EXPECT_NE(word, static_cast<const void*>("abc"));
    std::string line = Capture([](FILE* f) { ReportMemory(f); });
    EXPECT_EQ(line, "Total memory allocated:\t\t" + std::to_string(AllocTotal()) + " bytes\n");
    // The blocks go back through std::free, so the allocation functions must keep handing out
    // memory that free accepts, with no header of their own in front.
    for (void* p : {a, static_cast<void*>(b), static_cast<void*>(empty), static_cast<void*>(word)})
        std::free(p);
}

TEST_F(CoreTest, OutOfMemoryIsFatal) {
    // The message carries the size asked for, in full, also beyond a size_t.
    EXPECT_EXIT(AllocCleared(SIZE_MAX / 2, 8), testing::ExitedWithCode(2),
                "^lumdraw: Fatal error: Out of memory trying to allocate "
                "73786976294838206456 bytes.\n$");
    // The product 4 * (2^63 - 1) is 2^65 - 4, which wraps to 2^64 - 4 in a 64-bit size_t. The
    // expected text holds the unwrapped number, so the size has to be worked out in a wider form
    // than the one malloc takes.
    EXPECT_EXIT(AllocCleared(SIZE_MAX / 2, 4), testing::ExitedWithCode(2),
                "^lumdraw: Fatal error: Out of memory trying to allocate "
                "36893488147419103228 bytes.\n$");
#ifndef __SANITIZE_ADDRESS__
    // (The sanitizer's allocator ends the run itself for a request this large.)
    EXPECT_EXIT(AllocBytes(size_t{1} << 63), testing::ExitedWithCode(2),
                "^lumdraw: Fatal error: Out of memory trying to allocate "
                "9223372036854775808 bytes.\n$");
#endif
}

// The generator written out from its definition as a lagged sum: after the fill
// r[i] = 1103515245 r[i-1] + 12345 (i = 1..30) and r[31..33] = r[0..2], every
// further word is r[i] = r[i-31] + r[i-3] (mod 2^32); the first 310 are
// discarded and each output is r[i] >> 1.
std::vector<long> ReferenceDraws(uint32_t seed, int count) {
    std::vector<uint32_t> r = {seed};
    // Unsigned 32-bit arithmetic wraps by definition, which gives the reduction mod 2^32 without a
    // separate step.
    for (int i = 1; i < 31; i++) r.push_back(1103515245u * r[i - 1] + 12345u);
    for (int i = 0; i < 3; i++) r.push_back(r[i]);
    std::vector<long> out;
    // The history holds 34 words at this point, so the first new one is r[34] = r[3] + r[31]. The
    // loop makes 310 + count words in all, and the first output comes from r[344].
    for (int k = 0; static_cast<int>(out.size()) < count; k++) {
        size_t i = r.size();
        r.push_back(r[i - 31] + r[i - 3]);
        // Dropping the lowest bit leaves a value from 0 to 2^31 - 1, which fits a long even where
        // that type has 32 bits.
        if (k >= 310) out.push_back(static_cast<long>(r.back() >> 1));
    }
    return out;
}

TEST_F(CoreTest, RandomMatchesTheAdditiveFeedbackDefinition) {
    for (uint32_t seed : {1u, 42u}) {
        // The generator keeps its state between calls, so it is seeded again for each sequence. A
        // thousand draws go round the 31-word history many times, and ASSERT stops at the first
        // difference because the later ones would only repeat it.
        rng::srandom(seed);
        for (long expected : ReferenceDraws(seed, 1000)) ASSERT_EQ(rng::random(), expected);
    }
}

TEST_F(CoreTest, UniformStaysInTheUnitInterval) {
    rng::srandom(1);
    for (int i = 0; i < 10000; i++) {
        double u = Uniform();
        ASSERT_GE(u, 0.0);
        // The upper bound is inclusive: this test allows a draw of exactly 1, so code that scales
        // one to an index must not count on staying below the end.
        ASSERT_LE(u, 1.0);
    }
}

// With no hits and no shadow rays, every line that would divide by zero has to show a plain 0 or
// stay away: there is no shadow hit line, no time per intersecting ray, and no percentage after
// the primitive total. The times give 1.5 + 0.25 = 1.75 seconds, and 1.75 / 4 rays = 0.4375.
TEST_F(CoreTest, StatisticsReportWithoutHits) {
    Stats st;
    st.eyeRays = 4;
    st.bvTests = 9;
    st.userTime = 1.5;
    st.systemTime = 0.25;
    std::string text = Capture([&](FILE* f) { PrintStatistics(f, st, true, {}); });
    std::string expected =
        "Eye rays:\t\t\t4\n"
        "Shadow rays:\t\t\t0\n"
        "Reflected rays:\t\t\t0\n"
        "Refracted rays:\t\t\t0\n"
        "Total rays:\t\t\t4\n"
        "Intersecting rays:\t\t0 (0.000%)\n"
        "Supersampled pixels:\t\t0\n"
        "B.V. intersection tests:\t9\n"
        "Total prim. intersection tests:\t0\n"
        "Total CPU time (sec):\t\t1.75 (1.50u + 0.25s)\n"
        "Seconds / ray:\t\t\t0.4375\n"
        "Total memory allocated:\t\t" + std::to_string(AllocTotal()) + " bytes\n";
    EXPECT_EQ(text, expected);
}

// Total rays are 6 + 4 + 1 + 1 = 12. Intersecting rays add the shadow hits and cache hits to the
// plain hits: 3 + 1 + 1 = 5, or 41.667%. Shadow hits are 1 + 1 = 2 of 4 shadow rays.
TEST_F(CoreTest, StatisticsReportWithShadowsAndTypes) {
    Stats st;
    st.eyeRays = 6;
    st.shadowRays = 4;
    st.reflectedRays = 1;
    st.refractedRays = 1;
    st.hitRays = 3;
    st.shadowHits = 1;
    st.cacheHits = 1;
    st.cacheMisses = 3;
    // Only entries whose last field is true enter the primitive total: 8 + 2 = 10 tests with 2
    // hits. The list has its own line but is left out of that sum, and the box has no line because
    // it was never tested.
    std::vector<TypeTests> types = {
        {"sphere", 8, 2, true}, {"list", 5, 5, false}, {"box", 0, 0, true}, {"disc", 2, 0, true}};
    std::string withCache = Capture([&](FILE* f) {
        // Each report works on its own copy, so nothing PrintStatistics might change in the
        // counters can reach the second report.
        Stats copy = st;
        PrintStatistics(f, copy, true, types);
    });
    EXPECT_NE(withCache.find("Total rays:\t\t\t12\n"
                             "Intersecting rays:\t\t5 (41.667%)\n"
                             "Shadow cache hits:\t\t1 (3 misses)\n"
                             "Total shadow hits:\t\t2 (50.000%)\n"),
              std::string::npos)
        << withCache;
    EXPECT_NE(withCache.find("Sphere intersection tests:\t8 (2 hit, 25.000000%)\n"
                             "List intersection tests:\t5 (5 hit, 100.000000%)\n"
                             "Disc intersection tests:\t2 (0 hit, 0.000000%)\n"
                             "Total prim. intersection tests:\t10 (2 hit, 20.000000%)\n"),
              std::string::npos)
        << withCache;
    EXPECT_EQ(withCache.find("Box"), std::string::npos);
    EXPECT_NE(withCache.find("Seconds / intersecting ray:"), std::string::npos);

    std::string noCache = Capture([&](FILE* f) {
        Stats copy = st;
        PrintStatistics(f, copy, false, types);
    });
    EXPECT_EQ(noCache.find("Shadow cache hits"), std::string::npos);
    // Turning the cache off hides only its own line; the stored cache hit still counts, so the
    // total remains 2.
    EXPECT_NE(noCache.find("Total shadow hits:\t\t2 (50.000%)\n"), std::string::npos);
}

// Long renders pass 2^32 on several counters (a flat list of a few thousand
// spheres makes billions of box tests): every line prints the full count.
TEST_F(CoreTest, StatisticsReportCountsPast32Bits) {
    // A counter cut to 32 bits would print 7 here, and twice the value would print 14, so a lost
    // upper half is plain to see.
    const uint64_t big = (uint64_t{1} << 32) + 7;  // 4294967303
    Stats st;
    st.eyeRays = big;
    st.shadowRays = 2 * big;
    st.reflectedRays = 3;
    st.hitRays = big;
    st.shadowHits = big;
    // The small cache count differs from the rest so that it shows up in the sums: 2 * big + 5 =
    // 8589934611 intersecting rays and big + 5 = 4294967308 shadow hits.
    st.cacheHits = 5;
    st.cacheMisses = big + 1;
    st.supersampledPixels = big;
    st.bvTests = 1000 * big;
    std::vector<TypeTests> types = {{"sphere", 2 * big, big, true}};
    std::string text = Capture([&](FILE* f) { PrintStatistics(f, st, true, types); });
    for (const char* line : {
             "Eye rays:\t\t\t4294967303\n",
             "Shadow rays:\t\t\t8589934606\n",
             "Total rays:\t\t\t12884901912\n",
             // hits plus the shadow hits and cache hits
             "Intersecting rays:\t\t8589934611 (66.667%)\n",
             "Shadow cache hits:\t\t5 (4294967304 misses)\n",
             "Total shadow hits:\t\t4294967308 (50.000%)\n",
             "Supersampled pixels:\t\t4294967303\n",
             "B.V. intersection tests:\t4294967303000\n",
             "Sphere intersection tests:\t8589934606 (4294967303 hit, 50.000000%)\n",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
    }
}

TEST_F(CoreTest, SettingsReportLines) {
    Settings& s = gSettings;
    s.startFrame = 5;
    s.frames = 3;
    s.endFrame = 7;
    s.xres = 640;
    s.yres = 480;
    s.xStart = 0; s.xEnd = 639; s.yStart = 0; s.yEnd = 479;
    s.samples = 3;
    s.contrast = Color(0.2, 0.15, 0.3);
    s.cutoff = Color(0.002, 0.002, 0.002);
    s.eyeMode = 1;
    s.shadowCache = false;
    s.statsStream = nullptr;
    std::string text = Capture([](FILE* f) {
        // ReportSettings takes no stream and writes to statsStream, so the capture stream is put
        // there. Capture closes it on return, so each later report needs a new one first.
        gSettings.statsStream = f;
        ReportSettings();
    });
    EXPECT_EQ(text,
              "Rendering frames 5 through 7.\n"
              "Screen resolution: 640 x 480\n"
              "Image window: (0 - 639), (0 - 479).\n"
              "Using jittered sampling, Max sampling rate 9 samples/pixel.\n"
              "Maximum contrast: 0.2 red, 0.15 green, 0.3 blue.\n"
              "Maximum ray depth: 5.  Cutoff thresh: 0.002 0.002 0.002.\n"
              "Rendering image for left eye.\n"
              "Object opacity affects depth of shadowing.\n"
              "Shadow caching is disabled.\n"
              "Rendering 3 frames.\n");

    // The single frame and single sample select the singular wording, and the lines for jitter,
    // eye and opacity drop out. endFrame is still 7, so "Rendering frame 5." shows that the number
    // of frames decides between the two forms.
    s.frames = 1; s.samples = 1; s.jitter = false; s.eyeMode = 0; s.noShadows = true;
    s.shadowCache = true;
    text = Capture([](FILE* f) {
        gSettings.statsStream = f;
        ReportSettings();
    });
    EXPECT_EQ(text,
              "Rendering frame 5.\n"
              "Screen resolution: 640 x 480\n"
              "Image window: (0 - 639), (0 - 479).\n"
              "Max sampling rate 1 sample/pixel.\n"
              "Maximum contrast: 0.2 red, 0.15 green, 0.3 blue.\n"
              "Maximum ray depth: 5.  Cutoff thresh: 0.002 0.002 0.002.\n"
              "No shadows are rendered.\n");

    // A side whose square does not fit in 32 bits is reported with its true square.
    s.samples = 100000;
    text = Capture([](FILE* f) {
        gSettings.statsStream = f;
        ReportSettings();
    });
    // The leading newline in the search text ties the sentence to the start of a line, which also
    // shows that the jitter wording is still off.
    EXPECT_NE(text.find("\nMax sampling rate 10000000000 samples/pixel.\n"), std::string::npos) << text;
}

TEST_F(CoreTest, VersionLine) {
    std::string text = Capture([](FILE* f) {
        gSettings.statsStream = f;
        ShowVersion();
    });
    // Only the two ends of the text are fixed; what stands between them may change freely.
    EXPECT_TRUE(text.starts_with("lumdraw: ")) << text;
    EXPECT_TRUE(text.ends_with("\nPatch level 6\n")) << text;
}

}  // namespace
