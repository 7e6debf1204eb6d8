#include "engine/Json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/FileUtils.h"

namespace engine {

namespace {

namespace fs = std::filesystem;

// Hands the parser's events on to the document and counts the nesting on the way, so a text
// deeper than the cap stops the parse at the bracket that goes too deep.
class DepthLimitedHandler {
 public:
  DepthLimitedHandler(rapidjson::Document& document, int maxDepth) : document(document), maxDepth(maxDepth) {}
  bool tooDeep() const { return exceeded; }
  bool infinite() const { return overflowed; }

  bool Null() { return document.Null(); }
  bool Bool(bool b) { return document.Bool(b); }
  bool Int(int i) { return document.Int(i); }
  bool Uint(unsigned u) { return document.Uint(u); }
  bool Int64(std::int64_t i) { return document.Int64(i); }
  bool Uint64(std::uint64_t u) { return document.Uint64(u); }
  // The parser takes 2e308 for infinity without a word; no writer could give it back.
  bool Double(double d) {
    if (std::isfinite(d)) return document.Double(d);
    overflowed = true;
    return false;
  }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
    return document.RawNumber(text, length, copy);
  }
  bool String(const char* text, rapidjson::SizeType length, bool copy) { return document.String(text, length, copy); }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) { return document.Key(text, length, copy); }
  bool StartObject() { return enter() && document.StartObject(); }
  bool EndObject(rapidjson::SizeType members) {
    --depth;
    return document.EndObject(members);
  }
  bool StartArray() { return enter() && document.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) {
    --depth;
    return document.EndArray(elements);
  }

 private:
  bool enter() {
    if (++depth <= maxDepth) return true;
    exceeded = true;
    return false;
  }

  rapidjson::Document& document;
  const int maxDepth;
  int depth = 0;
  bool exceeded = false;
  bool overflowed = false;
};

std::string largerThan(std::size_t maxBytes) { return "larger than " + std::to_string(maxBytes) + " bytes"; }

}  // namespace

bool Json::parse(const std::string& text, const std::string& source, rapidjson::Document& document, std::string& error,
                 const JsonLimits& limits) {
  document.SetNull();
  if (text.size() > limits.maxBytes) {
    error = source + ": " + largerThan(limits.maxBytes);
    return false;
  }
  rapidjson::ParseResult result;
  bool tooDeep = false;
  bool infinite = false;
  auto generator = [&](rapidjson::Document& target) {
    DepthLimitedHandler handler(target, limits.maxDepth);
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::Reader reader;
    // The iterative parser keeps its state on the heap: no recursion however deep the text.
    result = reader.Parse<rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag>(stream, handler);
    // The parser takes a NUL byte for the end of the text: what follows one is trailing text too.
    if (!result.IsError() && stream.Tell() != text.size())
      result.Set(rapidjson::kParseErrorDocumentRootNotSingular, stream.Tell());
    tooDeep = handler.tooDeep();
    infinite = handler.infinite();
    return !result.IsError();
  };
  document.Populate(generator);
  if (!result.IsError()) return true;
  document.SetNull();
  if (tooDeep) {
    error = source + ": too deeply nested (more than " + std::to_string(limits.maxDepth) + " levels) at byte " +
            std::to_string(result.Offset());
  } else if (infinite) {
    error = source + ": not valid JSON at byte " + std::to_string(result.Offset()) + ": " +
            rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig);
  } else {
    // The iterative parser calls a text that opens with ']' or '}' empty; it is not.
    const bool empty = text.find_first_not_of(" \t\r\n") == std::string::npos;
    rapidjson::ParseErrorCode code = result.Code();
    if (code == rapidjson::kParseErrorDocumentEmpty && !empty) code = rapidjson::kParseErrorValueInvalid;
    error = source + ": not valid JSON at byte " + std::to_string(result.Offset()) + ": " +
            rapidjson::GetParseError_En(code);
  }
  return false;
}

bool Json::readAsset(const std::string& relativePath, rapidjson::Document& document, std::string& error,
                     const JsonLimits& limits) {
  document.SetNull();
  std::string text;
  return readAssetText(relativePath, text, error, limits.maxBytes) &&
         parse(text, relativePath, document, error, limits);
}

bool Json::readAssetText(const std::string& relativePath, std::string& text, std::string& error, std::size_t maxBytes) {
  text.clear();
  const std::string path = FileUtils::assetPath(relativePath);
  std::error_code code;
  if (!fs::is_regular_file(path, code)) {
    error = relativePath + ": no such file";
    return false;
  }
  const std::uintmax_t size = fs::file_size(path, code);
  if (!code && size > maxBytes) {
    error = relativePath + ": " + largerThan(maxBytes);
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = relativePath + ": cannot open: " + std::strerror(errno);
    return false;
  }
  // Read in pieces and stop past the cap: the file may have grown since its size was taken.
  char buffer[16384];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > maxBytes) {
      text.clear();
      error = relativePath + ": " + largerThan(maxBytes);
      return false;
    }
  }
  if (in.bad()) {
    text.clear();
    error = relativePath + ": cannot read";
    return false;
  }
  return true;
}

}  // namespace engine
