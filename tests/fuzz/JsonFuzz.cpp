// The engine's JSON reader, the one way in for level files, scene files and every server
// reply. Past the faults a sanitizer sees, a text it accepts must read back as the same value
// once written out, and the nesting cap must refuse exactly the texts deeper than it.

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "engine/Json.h"

namespace {

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "json fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

// `[]` is 1 deep, as the cap counts.
int depthOf(const rapidjson::Value& value) {
  int deepest = 0;
  if (value.IsArray()) {
    for (const auto& item : value.GetArray()) deepest = std::max(deepest, depthOf(item));
    return deepest + 1;
  }
  if (value.IsObject()) {
    for (const auto& member : value.GetObject()) deepest = std::max(deepest, depthOf(member.value));
    return deepest + 1;
  }
  return 0;
}

// The same value, numbers of the same kind; a fraction may differ in its last bit, since the
// reader (without its full-precision mode, as the game reads) can round a written number apart.
bool same(const rapidjson::Value& a, const rapidjson::Value& b) {
  if (a.GetType() != b.GetType()) return false;
  if (a.IsNumber()) {
    if (a.IsDouble() != b.IsDouble() || a.IsInt64() != b.IsInt64() || a.IsUint64() != b.IsUint64()) return false;
    if (!a.IsDouble()) return a == b;
    const double x = a.GetDouble(), y = b.GetDouble();
    return std::fabs(x - y) <= 1e-15 * std::max(std::fabs(x), std::fabs(y));
  }
  if (a.IsArray()) {
    if (a.Size() != b.Size()) return false;
    for (rapidjson::SizeType i = 0; i < a.Size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  if (a.IsObject()) {
    if (a.MemberCount() != b.MemberCount()) return false;
    for (auto m = a.MemberBegin(), n = b.MemberBegin(); m != a.MemberEnd(); ++m, ++n)
      if (m->name != n->name || !same(m->value, n->value)) return false;
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  rapidjson::Document document;
  std::string error;
  if (!engine::Json::parse(text, "fuzz.json", document, error)) {
    if (!document.IsNull()) fail("a refused text left a value", error);
    if (error.rfind("fuzz.json: ", 0) != 0) fail("the fault does not name its source", error);
    return 0;
  }

  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  if (!document.Accept(writer)) fail("an accepted value cannot be written", text.substr(0, 80));
  const std::string written(buffer.GetString(), buffer.GetSize());
  rapidjson::Document again;
  if (!engine::Json::parse(written, "written.json", again, error)) fail("a written value is refused", error);
  if (!same(document, again)) fail("a value changed on its way out and in", written.substr(0, 80));

  const int depth = depthOf(document);
  if (depth == 0) return 0;
  engine::JsonLimits exact;
  exact.maxDepth = depth;
  if (!engine::Json::parse(text, "fuzz.json", again, error, exact)) fail("a text as deep as the cap is refused", error);
  engine::JsonLimits shallower;
  shallower.maxDepth = depth - 1;
  if (engine::Json::parse(text, "fuzz.json", again, error, shallower)) fail("a text deeper than the cap is taken", text.substr(0, 80));
  if (error.find("too deeply nested") == std::string::npos) fail("a text deeper than the cap is refused for another reason", error);
  return 0;
}
