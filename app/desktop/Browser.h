#pragma once
// Where the game opens its login page and dialogs: the program named by $BROWSER when it is
// set (as many Linux programs do; scripts point it at a stand-in), else the desktop's opener.

#include <string>

// True when the address was handed to a browser. Only http and https addresses are opened,
// always as one argument of the program, never through a shell.
bool openInBrowser(const std::string& url);
