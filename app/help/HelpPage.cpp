/*
 * Renders one HelpPage in two forms: plain text wrapped to a width, and roff source for a manual
 * page. Both split notes with paragraphs(), but only the text form wraps lines itself; the manual
 * form escapes text and leaves filling to the formatter. Everything is built as returned strings,
 * with no state kept between calls.
 */
#include "HelpPage.h"

#include <cctype>
#include <sstream>

namespace {

constexpr size_t kTextColumn = 22;  // where an option's text starts in --help

// Words of `text` in lines of at most `width` characters, each after `indent` spaces (the first
// after `firstIndent`); a word longer than a line stands on its own.
std::string wrap(const std::string& text, size_t width, size_t firstIndent, size_t indent) {
  std::istringstream words(text);
  std::string out, line, word;
  size_t lead = firstIndent;
  while (words >> word) {
    // The 1 is the joining space. With a lead of 22 and a width of 96, a line holds up to 74
    // characters of words.
    if (!line.empty() && lead + line.size() + 1 + word.size() > width) {
      out += std::string(lead, ' ') + line + "\n";
      line.clear();
      lead = indent;
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += std::string(lead, ' ') + line + "\n";
  return out;
}

// Joins the lines between blank ones with a space. Several blank lines in a row add no empty
// paragraph, and the last paragraph needs no blank line after it.
std::vector<std::string> paragraphs(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find_first_not_of(" \t") == std::string::npos) {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += (current.empty() ? "" : " ") + line;
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

// Plain text as roff sees it: backslashes and hyphens escaped (a hyphen in an option is a minus
// sign to troff), and no line starting with a control character.
std::string roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  return out;
}

std::string roffParagraph(const std::string& text) {
  std::string body = roff(text);
  // The zero-width `\&` keeps a leading period or quote from being read as a request. It goes in
  // after roff(), which would otherwise escape its backslash.
  if (!body.empty() && (body[0] == '.' || body[0] == '\'')) body = "\\&" + body;
  return body + "\n";
}

std::string upper(std::string text) {
  // The cast matters because toupper is undefined for negative char values other than EOF.
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string helpText(const HelpPage& page, size_t width) {
  std::string out = "Usage: " + page.program + " " + page.synopsis + "\n";
  for (const HelpOption& option : page.options) {
    const std::string head = "  " + option.name + (option.value.empty() ? "" : " " + option.value);
    if (head.size() + 2 <= kTextColumn) {
      const std::string lines = wrap(option.text, width, kTextColumn, kTextColumn);
      // The head replaces as many of the leading spaces: "  --data-dir DIR" is 16 characters, so 6
      // of the 22 spaces remain and the text still starts in its column.
      out += head + lines.substr(head.size());
    } else {
      out += head + "\n" + wrap(option.text, width, kTextColumn, kTextColumn);
    }
  }
  for (const auto& note : page.notes) {
    out += "\n";
    const std::string& text = note.second;
    for (const std::string& paragraph : paragraphs(text)) out += wrap(paragraph, width, 0, 0);
  }
  return out;
}

std::string manualPage(const HelpPage& page, const std::string& version) {
  std::string out = ".TH " + upper(page.program) + " " + std::to_string(page.section) + " \"\" \"" +
                    page.program + " " + version + "\" \"" +
                    (page.section == 6 ? "Games" : page.section == 8 ? "System Manager's Manual" : "User Commands") +
                    "\"\n";
  out += ".SH NAME\n" + roff(page.program) + " \\- " + roff(page.summary) + "\n";
  out += ".SH SYNOPSIS\n.B " + roff(page.program) + "\n" + roffParagraph(page.synopsis);
  if (!page.description.empty()) {
    out += ".SH DESCRIPTION\n";
    bool first = true;
    for (const std::string& paragraph : paragraphs(page.description)) {
      out += (first ? "" : ".PP\n") + roffParagraph(paragraph);
      first = false;
    }
  }
  out += ".SH OPTIONS\n";
  for (const HelpOption& option : page.options) {
    // .BI alternates bold and italic arguments without a gap, so the space before the value sits
    // inside the quoted name.
    if (option.value.empty()) out += ".TP\n.B " + roff(option.name) + "\n";
    else out += ".TP\n.BI \"" + roff(option.name) + " \" " + roff(option.value) + "\n";
    out += roffParagraph(option.text);
  }
  auto section = [&](const std::string& title, const std::string& text) {
    out += ".SH " + upper(title) + "\n";
    bool first = true;
    for (const std::string& paragraph : paragraphs(text)) {
      out += (first ? "" : ".PP\n") + roffParagraph(paragraph);
      first = false;
    }
  };
  // Only the manual prints note titles, so an untitled note needs a heading here.
  for (const auto& [title, text] : page.notes) section(title.empty() ? "Notes" : title, text);
  for (const auto& [title, text] : page.manualOnly) section(title, text);
  return out;
}
