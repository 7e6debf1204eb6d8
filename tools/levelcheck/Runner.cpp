/*
 * Spreads a list of jobs over forked processes and gathers one line of text per job, in job order.
 * Each child works through its share with a store folder of its own and sends every result up a
 * pipe, tagged with the job's index. The parent polls the pipes together, cuts the bytes into
 * lines and files them by index, then waits for the children and checks that no job lacks a
 * result. With one worker the jobs run in the calling process instead, without pipe or fork.
 */
#include "Runner.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/FileUtils.h"
#include "engine/SettingsStore.h"

namespace levelcheck {
namespace {

// An unset or empty TMPDIR falls back to /tmp. mkdtemp fills in the six X in place, so it needs a
// writable, null-terminated copy of the pattern; an empty result means it failed.
std::string makeTemporaryFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/levelcheck-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return "";
  return buffer.data();
}

// Points the progress store at a folder of this worker's own.
void useStoreIn(const std::string& folder) {
  std::filesystem::create_directories(folder);
  engine::SettingsStore::closeShared();
  engine::FileUtils::setWritableDirectory(folder);
}

// A pipe may take fewer bytes than offered, so the rest goes out in further calls; a write
// interrupted by a signal is simply tried again.
bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool runJobs(const std::vector<Job>& jobs, int workers, const JobFunction& function,
             std::vector<std::string>& lines, std::string& error) {
  lines.assign(jobs.size(), std::string());
  const std::string folder = makeTemporaryFolder();
  if (folder.empty()) {
    error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return false;
  }
  if (workers < 1) workers = 1;
  // No more workers than jobs, but at least one: 8 workers for 3 jobs become 3, and an empty list
  // leaves 1.
  if (static_cast<size_t>(workers) > jobs.size()) workers = static_cast<int>(std::max<size_t>(1, jobs.size()));

  bool ok = true;
  if (workers == 1) {
    useStoreIn(folder + "/worker-0");
    for (size_t i = 0; i < jobs.size(); ++i) lines[i] = function(jobs[i]);
    engine::SettingsStore::closeShared();
  } else {
    // Nothing of the store may be open across a fork.
    engine::SettingsStore::closeShared();
    std::fflush(nullptr);
    struct Worker {
      pid_t pid;
      int fd;
    };
    std::vector<Worker> started;
    for (int w = 0; w < workers; ++w) {
      int pipeFds[2];
      if (pipe(pipeFds) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        ok = false;
        break;
      }
      const pid_t pid = fork();
      if (pid < 0) {
        error = std::string("cannot start a worker: ") + std::strerror(errno);
        close(pipeFds[0]);
        close(pipeFds[1]);
        ok = false;
        break;
      }
      if (pid == 0) {
        close(pipeFds[0]);
        // Read ends inherited from earlier workers are closed: while a copy stayed open here, such
        // a worker would not notice that the parent had stopped reading.
        for (const Worker& other : started) close(other.fd);
        useStoreIn(folder + "/worker-" + std::to_string(w));
        bool written = true;
        // With 3 workers and 8 jobs, worker 1 takes jobs 1, 4 and 7.
        for (size_t i = static_cast<size_t>(w); i < jobs.size() && written; i += static_cast<size_t>(workers)) {
          written = writeAll(pipeFds[1], std::to_string(i) + '\t' + function(jobs[i]) + '\n');
        }
        engine::SettingsStore::closeShared();
        close(pipeFds[1]);
        // _exit leaves out the exit handlers and static destructors copied from the parent.
        _exit(written ? 0 : 3);
      }
      // While the parent held this write end, read would never report the end of the worker's
      // output.
      close(pipeFds[1]);
      started.push_back(Worker{pid, pipeFds[0]});
    }

    // Every worker's pipe is read as its lines come: a worker whose pipe is full waits for the
    // parent, so reading one to its end before the next would leave the others standing still.
    std::vector<bool> seen(jobs.size(), false);
    std::vector<std::string> pending(started.size());
    std::vector<size_t> open;
    for (size_t w = 0; w < started.size(); ++w) open.push_back(w);
    std::vector<pollfd> watched;
    char chunk[65536];
    while (!open.empty()) {
      watched.clear();
      for (size_t w : open) watched.push_back(pollfd{started[w].fd, POLLIN, 0});
      if (poll(watched.data(), watched.size(), -1) < 0) {
        if (errno == EINTR) continue;
        error = std::string("cannot wait for the workers: ") + std::strerror(errno);
        ok = false;
        for (size_t w : open) close(started[w].fd);
        break;
      }
      std::vector<size_t> stillOpen;
      for (size_t k = 0; k < watched.size(); ++k) {
        const size_t w = open[k];
        // A hangup also sets revents, so the last bytes are still read before a read returns 0.
        if (watched[k].revents == 0) {
          stillOpen.push_back(w);
          continue;
        }
        const ssize_t n = read(started[w].fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
          stillOpen.push_back(w);
          continue;
        }
        if (n <= 0) {
          // The end of the worker's output; a line cut short by a dying worker is not a result.
          close(started[w].fd);
          continue;
        }
        std::string& text = pending[w];
        text.append(chunk, static_cast<size_t>(n));
        size_t begin = 0;
        // If a chunk ends inside job 7's line, the finished line of job 4 before it is filed and
        // the start of job 7's stays in pending for the next chunk.
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
          const std::string line = text.substr(begin, end - begin);
          begin = end + 1;
          const size_t tab = line.find('\t');
          const size_t index = tab == std::string::npos ? jobs.size() : std::strtoul(line.c_str(), nullptr, 10);
          if (index < jobs.size()) {
            lines[index] = line.substr(tab + 1);
            seen[index] = true;
          }
        }
        text.erase(0, begin);
        stillOpen.push_back(w);
      }
      open.swap(stillOpen);
    }
    for (const Worker& worker : started) {
      int status = 0;
      while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "a worker stopped before finishing its attempts";
        ok = false;
      }
    }
    // Runs only while nothing has failed, so an earlier message is kept.
    for (size_t i = 0; ok && i < jobs.size(); ++i) {
      if (!seen[i]) {
        error = "the result of an attempt is missing";
        ok = false;
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return ok;
}

}  // namespace levelcheck
