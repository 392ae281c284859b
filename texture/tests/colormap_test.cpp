// Colormap files: the entries they give, what they leave black, and the files
// and lines that end the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/run_program.h"
#include "texture/colormap.h"

namespace {

std::string Lines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += std::to_string(i) + " " + std::to_string(255 - i) + " 51\n";
    return text;
}

TEST(Colormap, EntriesFromLinesTheRestBlack) {
    TempDir dir;
    const Colormap* ten = ColormapLoad(dir.Write("ten.map", Lines(10)).c_str());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ten->entry[i], Color(i * 0.00392156862745098, (255 - i) * 0.00392156862745098, 51 * 0.00392156862745098)) << i;
    for (int i = 10; i < 256; ++i) EXPECT_EQ(ten->entry[i], Color(0, 0, 0)) << i;
    // Lines after the 256th are not read, even a bad one.
    const Colormap* long_ = ColormapLoad(dir.Write("300.map", Lines(256) + "junk\n" + Lines(43)).c_str());
    EXPECT_EQ(long_->entry[255], Color(255 * 0.00392156862745098, 0, 51 * 0.00392156862745098));
}

TEST(Colormap, LineForms) {
    TempDir dir;
    const std::string text =
        "255 128 0 and other text\n"    // text after the third integer is ignored
        "  \t7   8 9\n"                 // leading blanks
        "510 -255 +3\n"                 // no range check
        "99999999999 1 2\n"             // held at the end of int
        "1 2 3";                        // the last line may lack its newline
    const Colormap* m = ColormapLoad(dir.Write("forms.map", text).c_str());
    EXPECT_EQ(m->entry[0], Color(1, 128 * 0.00392156862745098, 0));
    EXPECT_NEAR(m->entry[0].g, 0.50196, 1e-5);
    EXPECT_EQ(m->entry[1], Color(7 * 0.00392156862745098, 8 * 0.00392156862745098, 9 * 0.00392156862745098));
    EXPECT_EQ(m->entry[2].r, 2.0);
    EXPECT_EQ(m->entry[2].g, -1.0);
    EXPECT_EQ(m->entry[3].r, 2147483647 * 0.00392156862745098);
    EXPECT_EQ(m->entry[4], Color(1 * 0.00392156862745098, 2 * 0.00392156862745098, 3 * 0.00392156862745098));
    // A line of exactly the longest length is read.
    const std::string longest = "4 5 6" + std::string(COLORMAP_LINE_MAX - 5, ' ') + "\n";
    EXPECT_EQ(ColormapLoad(dir.Write("longest.map", longest).c_str())->entry[0].b, 6 * 0.00392156862745098);
}

TEST(Colormap, BadFilesAndLines) {
    TempDir dir;
    struct Case {
        std::string text;
        int line;
    } cases[] = {
        {"1 2 3\n4 5\n", 2},
        {"1 2 3\n\n", 2},
        {"x 1 2 3\n", 1},
        {"1 2 3\n1 2 3\n1,2,3\n", 3},
        {"1 2\n3\n", 1},
        {std::string("1 2 3\n\0\0\0", 9), 2},
        // Longer than a line may be: refused rather than read as two entries.
        {"1 2 3" + std::string(COLORMAP_LINE_MAX, ' ') + "4 5 6\n", 1},
    };
    for (const Case& c : cases) {
        const std::string path = dir.Write("bad.map", c.text);
        EXPECT_EXIT(ColormapLoad(path.c_str()), testing::ExitedWithCode(1),
                    "Error: " + path + ", line " + std::to_string(c.line) + ":  Bad color specification\\.")
            << c.text.substr(0, 20);
    }
    const std::string missing = (dir.path() / "none.map").string();
    EXPECT_EXIT(ColormapLoad(missing.c_str()), testing::ExitedWithCode(1),
                "Error: Cannot open colormap file \"" + missing + "\"\\.");
    // A stream that fails while it is read.
    FILE* unreadable = std::fopen((dir.path() / "w.map").c_str(), "w");
    ASSERT_NE(unreadable, nullptr);
    EXPECT_EXIT(ColormapRead(unreadable, "w.map"), testing::ExitedWithCode(1),
                "Error: Error reading colormap file \"w.map\"\\.");
    std::fclose(unreadable);
    // A directory opens but holds no lines.
    EXPECT_EXIT(ColormapLoad(dir.path().c_str()), testing::ExitedWithCode(1),
                "Error: Cannot open colormap file \"" + dir.path().string() + "\"\\.");
}

}  // namespace
