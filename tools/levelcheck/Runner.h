#pragma once
// Runs many attempts over several worker processes. The model's generator, progress store and
// log are one per process, so the work is spread over processes rather than threads; every
// attempt has its own seed, so the results do not depend on how many workers there are.

#include <functional>
#include <string>
#include <vector>

namespace levelcheck {

struct Job {
  int level = 0;
  int attempt = 0;
  int player = 0;  // which player plays it, as the job function reads it
};

// Turns one job into one line of text (no newline).
using JobFunction = std::function<std::string(const Job&)>;

// Runs every job and returns their lines in job order. Each worker points the writable
// directory (and so the progress store) at a folder of its own under a fresh temporary folder,
// which is removed at the end. False with a message when a worker could not run or died.
bool runJobs(const std::vector<Job>& jobs, int workers, const JobFunction& function,
             std::vector<std::string>& lines, std::string& error);

}  // namespace levelcheck
