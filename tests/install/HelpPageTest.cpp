// The options table printed two ways: as --help text and as a manual page in roff.

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "HelpPage.h"

namespace {

// Both tests render this one page, so changing a string here changes the output they expect.
HelpPage samplePage() {
  HelpPage page;
  page.program = "nibblebox";
  page.section = 6;
  page.summary = "a match-3 game";
  page.synopsis = "[options]";
  page.description = "First paragraph.\n\nSecond paragraph, after a blank line.";
  // Each option reaches a different layout: a name that fits its column, one that doesn't, and a
  // text that needs wrapping.
  page.options = {
      {"--headless", "", "no window"},
      {"--refresh-token-days", "N", "a name too long for the first column puts its text on the next line"},
      {"--data-dir", "DIR",
       "a long text that has to be wrapped over several lines because it is far longer than the "
       "width of one line of the terminal"},
  };
  // The leading dot matters: roff would read a line that begins with one as a request.
  page.notes = {{"Keys", ".F11 starts with a dot, and C:\\path has a backslash"}};
  return page;
}

// getline drops the newlines, so a blank line becomes an empty string and a final newline adds no
// extra entry.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(HelpPageTest, TheHelpKeepsItsColumnsWithinTheWidth) {
  const std::vector<std::string> lines = linesOf(helpText(samplePage(), 60));
  // ASSERT rather than EXPECT, since the fixed indexes below would read past the end of a shorter
  // result.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Usage: nibblebox [options]");
  EXPECT_EQ(lines[1], "  --headless          no window");
  // Too long for the column: the name alone, its text below at the column.
  EXPECT_EQ(lines[2], "  --refresh-token-days N");
  // Column 22 follows from the first option: 2 spaces of indent, 10 characters of "--headless" and
  // 10 of padding.
  EXPECT_EQ(lines[3].find("a name too long"), 22u);
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 60u);
  }
  // Continued lines of an option's text start at the text's column.
  const std::string help = helpText(samplePage(), 60);
  EXPECT_NE(help.find("\n                      "), std::string::npos);
}

TEST(HelpPageTest, TheManualPageIsRoffWithNothingTakenForAMacro) {
  const std::string page = manualPage(samplePage(), "0.9.0");
  const std::vector<std::string> lines = linesOf(page);
  ASSERT_FALSE(lines.empty());
  // The empty third argument is the page's date.
  EXPECT_EQ(lines[0], ".TH NIBBLEBOX 6 \"\" \"nibblebox 0.9.0\" \"Games\"");
  struct Case {
    const char* what;
    const char* expected;
  };
  // In roff, \- prints a minus sign, \e a backslash, and \& prints nothing but keeps the dot off
  // the line's start.
  const Case cases[] = {
      {"the name line", ".SH NAME\nnibblebox \\- a match\\-3 game\n"},
      {"a switch in bold", ".TP\n.B \\-\\-headless\nno window\n"},
      {"an option's value in italics", ".TP\n.BI \"\\-\\-data\\-dir \" DIR\n"},
      {"paragraphs apart", "First paragraph.\n.PP\nSecond paragraph"},
      {"a note under its own heading", ".SH KEYS\n"},
      {"a line starting with a dot is not a request", "\n\\&.F11 starts with a dot"},
      {"a backslash is printed, not an escape", "C:\\epath"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(page.find(c.expected), std::string::npos) << page;
  }
}
