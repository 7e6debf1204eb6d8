#include "Browser.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include "engine/Backend.h"
#include "engine/Log.h"

extern char** environ;

bool openInBrowser(const std::string& url) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    engine::log("browser: refused %s: only http and https addresses are opened", url.c_str());
    return false;
  }
  const char* chosen = std::getenv("BROWSER");
  if (!chosen || !*chosen) return engine::openUrl(url);
  // $BROWSER may list several programs separated by colons; the first is used.
  std::string program = chosen;
  program = program.substr(0, program.find(':'));
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
    engine::log("browser: cannot start %s", program.c_str());
    return false;
  }
  // Nobody waits for the browser; this thread collects it when it ends.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  engine::log("browser: %s opens the page", program.c_str());
  return true;
}
