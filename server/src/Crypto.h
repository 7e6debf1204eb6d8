#pragma once
// Hashes, signatures and random bytes for tokens (OpenSSL's libcrypto).

#include <string>

namespace nibblebox::server {

std::string randomBytes(size_t count);
std::string randomToken(size_t bytes = 32);     // url-safe text of that many random bytes
std::string sha256(const std::string& data);    // raw 32 bytes
std::string sha256Hex(const std::string& data);
std::string hmacSha256(const std::string& key, const std::string& data);  // raw 32 bytes
bool sameBytes(const std::string& a, const std::string& b);              // in constant time
std::string base64Url(const std::string& data);                          // without padding
// Only the canonical unpadded form: padding, other characters and non-zero unused bits are refused.
bool fromBase64Url(const std::string& text, std::string& out);

}  // namespace nibblebox::server
