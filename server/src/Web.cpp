/*
 * Converts text for web requests and replies, and reads the system clock in seconds. decodeForm
 * splits a form first and then runs urlDecode on each name and value; formValue searches the pairs
 * that result. No state is kept between calls. Malformed escapes pass through unchanged, while
 * jsonFields and isValidUtf8 report bad input by returning false.
 */
#include "Web.h"

#include <rapidjson/document.h>

#include <cctype>
#include <chrono>
#include <cstdio>

namespace nibblebox::server {

std::string urlDecode(const std::string& text, bool plusIsSpace) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plusIsSpace) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      // Both digits were checked above, so stoi cannot throw: %41 gives 65, 'A'. A cut-off or
      // non-hex escape such as %4 or %zz falls to the last branch and stays as written.
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string urlEncode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Percent sign, two hex digits and the terminator fill the four bytes. The unsigned loop
      // variable keeps bytes from 0x80 up at two digits, so 0xC3 becomes %C3.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

// Splits before decoding, so an escaped %26 or %3D stays inside its value. Only the first =
// divides: a=1&&b=x=y&c gives (a, 1), (b, x=y) and (c, empty).
std::vector<std::pair<std::string, std::string>> decodeForm(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(start, end - start);
    if (!pair.empty()) {
      const size_t equals = pair.find('=');
      out.emplace_back(urlDecode(pair.substr(0, equals), true),
                       equals == std::string::npos ? "" : urlDecode(pair.substr(equals + 1), true));
    }
    start = end + 1;
  }
  return out;
}

// The first pair of a repeated name wins; a missing name and an empty value look the same to the
// caller.
std::string formValue(const std::vector<std::pair<std::string, std::string>>& form, const std::string& name) {
  for (const auto& [key, value] : form) {
    if (key == name) return value;
  }
  return "";
}

std::string htmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

bool jsonFields(const std::string& json, std::map<std::string, std::string>& strings,
                std::map<std::string, bool>& flags) {
  rapidjson::Document document;
  // Iterative parsing keeps deeply nested input from using up the call stack.
  document.Parse<rapidjson::kParseIterativeFlag>(json.c_str(), json.size());
  if (document.HasParseError() || !document.IsObject()) return false;
  for (const auto& member : document.GetObject()) {
    const std::string name(member.name.GetString(), member.name.GetStringLength());
    // Members of other types are skipped without failing, and a repeated name keeps its last value
    // of each type.
    if (member.value.IsString()) strings[name].assign(member.value.GetString(), member.value.GetStringLength());
    if (member.value.IsBool()) flags[name] = member.value.GetBool();
  }
  return true;
}

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool isValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = [&text](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) low = 0xa0;   // below is overlong
      if (lead == 0xed) high = 0x9f;  // above are the surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) low = 0x90;   // below is overlong
      if (lead == 0xf4) high = 0x8f;  // above is past U+10FFFF
    } else {
      // Stray continuation bytes, the overlong leads 0xc0 and 0xc1, and leads above 0xf4 end here.
      return false;
    }
    // The length test comes first, so the second byte is read only when the whole sequence fits.
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return false;
    for (size_t k = 2; k < length; ++k) {
      if ((byte(i + k) & 0xc0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace nibblebox::server
