// What lumdraw writes only when standard error is a terminal: the progress line
// while it renders and the place of a syntax error. Each is checked on a
// pseudo-terminal and, for its absence, through a pipe.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/terminal.h"

namespace {

std::string Prog() { return Program("lumdraw"); }

// The statistics report without the lines that carry times.
std::string Untimed(const std::string& report) {
    std::istringstream lines(report);
    std::string line, kept;
    while (std::getline(lines, line)) {
        if (line.find("time") != std::string::npos || line.find("Seconds /") == 0) continue;
        kept += line + "\n";
    }
    return kept;
}

TEST(SyntaxErrorOnATerminal, ShowsTheLineTheTokenAndWhatWasExpected) {
    TempDir dir;
    const std::string longLine = "sphere 1 0 0 0 " + std::string(300, ' ') + "sphere 1 0 0 @ 0";
    struct Case {
        const char* name;
        std::string scene;
        int line;             // of the first line
        std::string context;  // the lines after it
        bool more = false;    // the list of expected tokens goes on (the grammar grows)
    } cases[] = {
        {"a name where a number belongs", "eyep 0 -4 0\nsphere 1 0 0 foo\n", 2,
         "     2 | sphere 1 0 0 foo\n"
         "       |              ^~~\n"
         "  found a name \"foo\"; expected a number, \"+\", \"-\" or \"(\"\n"},
        {"a tab before the token", "sphere 1\n\t0 0 ,\n", 2,
         "     2 | \t0 0 ,\n"
         "       | \t    ^\n"
         "  found \",\"; expected a number, \"+\", \"-\" or \"(\"\n"},
        {"the end of the input inside a list", "list\n  sphere 1 0 0 0\n\n", 4,
         "     2 |   sphere 1 0 0 0\n"
         "       |                 ^\n"
         "  found the end of the input; expected ",
         true},
        {"a character that is no token", "print (2 $ 3)\n", 1,
         "     1 | print (2 $ 3)\n"
         "       |          ^\n"
         "  found a character that is no token (\"$\"); expected \"+\", \"-\", \"*\", \"/\", "
         "\"%\", \"^\" or \")\"\n"},
        // Bytes that are not whole characters, and control characters of the
        // second set however encoded, cannot reach the terminal.
        {"bytes that are no characters",
         "sphere 1 0 0 \xc3\xa9 \x9b[2J \xc2\x9b"
         "2J \xe2\x82\n",
         1,
         "     1 | sphere 1 0 0 \xc3\xa9 ?[2J ?2J ??\n"
         "       |              ^\n"
         "  found a character that is no token (\"?\"); expected a number, \"+\", \"-\" or \"(\"\n"},
        {"a whole character before the token", "sphere 1 0 /* \xc3\xa9\xc2\x9b */ \xc3\xa9\n", 1,
         "     1 | sphere 1 0 /* \xc3\xa9? */ \xc3\xa9\n"
         "       | " + std::string(20, ' ') + "^\n"
         "  found a character that is no token (\"?\"); expected a number, \"+\", \"-\" or \"(\"\n"},
        {"a long line shown around the token", longLine + "\n", 1,
         // Sixty characters on each side of the token, at most.
         "     1 | ..." + longLine.substr(longLine.size() - 3 - 60) + "\n"
         "       | " + std::string(63, ' ') + "^\n"
         "  found a character that is no token (\"@\"); expected a number, \"+\", \"-\" or "
         "\"(\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string scene = dir.Write("bad.ray", c.scene);
        const std::string first =
            Prog() + ": Error: bad.ray: line " + std::to_string(c.line) + ": syntax error\n";
        RunOptions here;
        here.workDir = dir.path().string();
        RunResult tty = RunOnTerminal({Prog(), "bad.ray"}, here);
        EXPECT_EQ(tty.status, 1);
        if (c.more) {
            EXPECT_EQ(tty.err.substr(0, first.size() + c.context.size()), first + c.context);
            EXPECT_EQ(tty.err.back(), '\n');
            // The list is sorted and cut short, and grows with the grammar; the
            // keyword that closes the list stays near its head.
            for (const char* token : {"\"end\"", " more\n"}) {
                EXPECT_NE(tty.err.find(token, first.size() + c.context.size()), std::string::npos)
                    << token;
            }
        } else {
            EXPECT_EQ(tty.err, first + c.context);
        }
        // Through a pipe: the first line alone, as ever.
        RunResult pipe = RunProgram({Prog(), "bad.ray"}, here);
        EXPECT_EQ(pipe.status, 1);
        EXPECT_EQ(pipe.err, first);
    }
}

// A picture that takes long enough for several redraws at 30 a second.
const char* const kScene = "sphere 1 0 0 0\n";

TEST(ProgressLineOnATerminal, RedrawnInPlaceThenErased) {
    TempDir dir;
    const std::string scene = dir.Write("s.ray", kScene);
    const std::vector<std::string> args = {Prog(),  "-F", "30", "-R", "1500", "1000", "-O",
                                           (dir.path() / "o.rle").string(), scene};
    RunResult tty = RunOnTerminal(args);
    ASSERT_EQ(tty.status, 0) << tty.err;
    RunResult pipe = RunProgram(args);
    ASSERT_EQ(pipe.status, 0) << pipe.err;
    // Through a pipe nothing is drawn.
    EXPECT_EQ(pipe.err.find('\r'), std::string::npos);

    // On the terminal: the lines before rendering, then the progress line drawn
    // over itself ("\r" and the new text, blanks over what is left of a longer
    // one), erased at the end, then the statistics.
    const size_t first = tty.err.find('\r'), last = tty.err.rfind('\r');
    ASSERT_NE(first, std::string::npos) << tty.err;
    const std::string before = "Starting trace.\n";
    ASSERT_GE(first, before.size());
    EXPECT_EQ(tty.err.substr(first - before.size(), before.size()), before);
    EXPECT_EQ(Untimed(tty.err.substr(0, first) + tty.err.substr(last + 1)), Untimed(pipe.err));
    const std::string drawn = tty.err.substr(first, last + 1 - first);
    // Erased: the last draw is blanks over the whole line.
    const size_t erase = drawn.rfind('\r', drawn.size() - 2);
    ASSERT_NE(erase, std::string::npos);
    EXPECT_EQ(drawn.substr(erase + 1, drawn.size() - erase - 2).find_first_not_of(' '),
              std::string::npos);

    const std::regex line(
        R"(( *[0-9]{1,3}\.[0-9])% traced, [0-9]+ eye rays/s, ([0-9]+:[0-9]{2}(:[0-9]{2})? left|time left unknown) *)");
    double previous = -1;
    int lines = 0;
    std::istringstream parts(drawn.substr(0, erase));
    std::string part;
    while (std::getline(parts, part, '\r')) {
        if (part.find_first_not_of(' ') == std::string::npos) continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(part, m, line)) << "\"" << part << "\"";
        double share = std::stod(m[1]);
        EXPECT_GE(share, previous);
        previous = share;
        lines++;
    }
    EXPECT_GE(lines, 1);
}

TEST(ProgressLineOnATerminal, QuietModeDrawsNothing) {
    TempDir dir;
    const std::string scene = dir.Write("s.ray", kScene);
    RunResult tty = RunOnTerminal({Prog(), "-q", "-F", "30", "-R", "1500", "1000", "-O",
                                   (dir.path() / "o.rle").string(), scene});
    ASSERT_EQ(tty.status, 0) << tty.err;
    EXPECT_EQ(tty.err.find('\r'), std::string::npos);
    EXPECT_NE(tty.err.find("Eye rays:\t\t\t1500000\n"), std::string::npos);
}

}  // namespace
