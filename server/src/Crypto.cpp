#include "Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace nibblebox::server {
namespace {
const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
}

std::string randomBytes(size_t count) {
  std::string bytes(count, '\0');
  // Without the system's random source no token can be trusted: stop rather than hand out guessable ones.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("no random bytes from the system");
  }
  return bytes;
}

std::string randomToken(size_t bytes) { return base64Url(randomBytes(bytes)); }

std::string sha256(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string sha256Hex(const std::string& data) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : sha256(data)) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

std::string hmacSha256(const std::string& key, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), digest, &length);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// Sizes come first because CRYPTO_memcmp reads a.size() bytes from both strings.
bool sameBytes(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base64Url(const std::string& data) {
  std::string out;
  // Bits already written shift out at the top of value without harm. The byte 'M' (77) gives 77 >>
  // 2 = 19, 'T'; its last two bits, filled up with zeros to 16, give 'Q'.
  unsigned value = 0;
  int bits = 0;
  for (unsigned char c : data) {
    value = (value << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += alphabet[(value >> bits) & 63];
    }
  }
  if (bits > 0) out += alphabet[(value << (6 - bits)) & 63];
  return out;
}

bool fromBase64Url(const std::string& text, std::string& out) {
  out.clear();
  // One character left over carries less than a byte: no encoder writes that.
  if (text.size() % 4 == 1) return false;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    int digit;
    if (c >= 'A' && c <= 'Z') digit = c - 'A';
    else if (c >= 'a' && c <= 'z') digit = c - 'a' + 26;
    else if (c >= '0' && c <= '9') digit = c - '0' + 52;
    else if (c == '-') digit = 62;
    else if (c == '_') digit = 63;
    else {
      out.clear();
      return false;
    }
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xff);
    }
  }
  // The bits of the last character beyond the last byte are zero in the one true spelling;
  // taking the others too would let every token be written four ways.
  if ((value & ((1u << bits) - 1)) != 0) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace nibblebox::server
