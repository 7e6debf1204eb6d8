#pragma once
// Small pieces of the web the routes share: form and URL coding, HTML escaping, JSON fields.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nibblebox::server {

std::string urlDecode(const std::string& text, bool plusIsSpace);
std::string urlEncode(const std::string& text);
// name=value&... into its pairs, in order; a name may repeat.
std::vector<std::pair<std::string, std::string>> decodeForm(const std::string& text);
std::string formValue(const std::vector<std::pair<std::string, std::string>>& form, const std::string& name);
std::string htmlEscape(const std::string& text);
// Top-level string and boolean fields of a JSON object; false when the text is not one.
bool jsonFields(const std::string& json, std::map<std::string, std::string>& strings,
                std::map<std::string, bool>& flags);
// Seconds since the epoch as the server tells time for every expiry it decides; a test hands in
// one it moves itself.
using Clock = std::function<int64_t()>;
int64_t nowSeconds();  // the system's clock

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool isValidUtf8(const std::string& text);

}  // namespace nibblebox::server
