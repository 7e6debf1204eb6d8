#pragma once
// What a program says about its options, written once: `--help` prints it as text and the
// build turns the same page into the program's manual page, so the two cannot drift apart.

#include <string>
#include <utility>
#include <vector>

struct HelpOption {
  std::string name;   // "--data-dir"
  std::string value;  // "DIR"; empty for a switch
  std::string text;   // one paragraph, wrapped where it is printed
};

struct HelpPage {
  std::string program;   // "nibblebox"
  int section = 1;       // of the manual: 6 for a game, 8 for a system service
  std::string summary;   // the manual's NAME line, after the program's name
  std::string synopsis;  // after the program's name on the usage line
  // Paragraphs (separated by empty lines) that the manual shows before the options.
  std::string description;
  std::vector<HelpOption> options;
  // Shown after the options by both, each with its title in the manual.
  std::vector<std::pair<std::string, std::string>> notes;
  // Sections only the manual has, such as FILES or EXIT STATUS.
  std::vector<std::pair<std::string, std::string>> manualOnly;
};

// The text --help prints: the usage line, the options in two columns, then the notes. No line
// is longer than `width`.
std::string helpText(const HelpPage& page, size_t width = 96);
// The same page as a manual page in roff (man(7) macros).
std::string manualPage(const HelpPage& page, const std::string& version);
