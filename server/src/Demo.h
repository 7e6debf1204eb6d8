#pragma once
// The demo seed: a few players who are friends, each with a picture and a progress record, so a
// new player sees friends on the world map at once.

#include <string>

namespace nibblebox::server {

class Auth;
class Database;
class Social;

// Adds what is missing; a record already there keeps its progress, only its picture address
// follows the server's current address.
bool seedDemo(Database& database, Social& social, Auth& auth, const std::string& baseUrl);

}  // namespace nibblebox::server
