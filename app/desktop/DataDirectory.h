#pragma once
// Where the desktop program keeps the player's progress, by the XDG rules: $XDG_DATA_HOME/nibblebox,
// else <home>/.local/share/nibblebox, where the home is $HOME or, when that is unset or not an
// absolute path, the user's entry in the password database. Never the working directory: with
// no home at all there is no default, and the program asks for --data-dir.

#include <string>

// The default data directory; empty with `error` set when there is no home to put it in.
std::string defaultDataDirectory(std::string& error);

// Creates the directory and any missing parents, each readable by the owner only (0700);
// an existing directory is left as it is. False with `error` set if it cannot.
bool makePrivateDirectory(const std::string& path, std::string& error);
