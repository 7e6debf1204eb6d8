#pragma once
// The player's browser, played by a test: it keeps the social network's cookie and never
// follows a redirect by itself, so each step of a login or a dialog is seen.

#include <httplib.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Wire.h"

inline std::string htmlUnescape(std::string s) {
  const std::vector<std::pair<std::string, std::string>> entities = {{"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities)
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// The first group of each match of `pattern` in `body`, unescaped.
inline std::vector<std::string> matches(const std::string& body, const std::string& pattern) {
  std::vector<std::string> out;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(body.begin(), body.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back(htmlUnescape((*it)[1].str()));
  return out;
}

struct Browser {
  std::string cookie;

  httplib::Result go(const std::string& url, const std::string& formBody = "", bool post = false) {
    const std::size_t hostStart = url.find("://") + 3;
    const std::size_t pathStart = url.find('/', hostStart);
    httplib::Client client(url.substr(0, pathStart));
    httplib::Headers headers;
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    const std::string path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    auto result = post ? client.Post(path, headers, formBody, "application/x-www-form-urlencoded") : client.Get(path, headers);
    if (result && result->has_header("Set-Cookie")) cookie = result->get_header_value("Set-Cookie").substr(0, result->get_header_value("Set-Cookie").find(';'));
    return result;
  }

  // A form's hidden fields, posted with the extra fields to its action.
  httplib::Result submit(const std::string& base, const std::string& page, const std::string& action,
                         std::vector<std::pair<std::string, std::string>> extra) {
    std::vector<std::pair<std::string, std::string>> fields;
    const std::regex hidden("<input type=\"hidden\" name=\"([^\"]+)\" value=\"([^\"]*)\">");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), hidden); it != std::sregex_iterator(); ++it)
      fields.emplace_back((*it)[1].str(), htmlUnescape((*it)[2].str()));
    for (auto& f : extra) fields.push_back(std::move(f));
    return go(base + action, services::wire::formBody(fields), true);
  }

  // The whole login as a player does it on the server's login page `loginUrl`: a new profile
  // named `name` (friends with everyone already there), and the redirect it answers followed to
  // the game's loopback listener. Empty when it went through, else what went wrong.
  std::string loginAsNewPlayer(const std::string& server, const std::string& loginUrl, const std::string& name) {
    const auto page = go(loginUrl);
    if (!page || page->status != 200) return "the login page did not open";
    std::vector<std::pair<std::string, std::string>> extra = {{"name", name}};
    for (const std::string& id : matches(page->body, "name=\"friend\" value=\"([^\"]+)\"")) extra.emplace_back("friend", id);
    const auto made = submit(server, page->body, "/dialog/oauth/create", extra);
    if (!made || made->status != 302) return "the profile was not made";
    const auto landed = go(made->get_header_value("Location"));
    if (!landed || landed->status != 200) return "the game's listener did not take the answer";
    return "";
  }
};
