// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/arguments.h"

#include <vector>

namespace ravelin::cli {

// The jobs of one command line: the request itself, or for split -t FOLDER FILE... one request
// per FILE, each the request of a split of that FILE alone into FOLDER.
std::vector<Request> JobsOf(const Request& request);

// The exit status of a run of several jobs from each job's own: a stop by a signal ends the
// run with its status; otherwise 1 when any failed, 3 when none had anything to do, else 0.
class BatchStatus {
  public:
    void Add(int status);
    int Status() const;

  private:
    bool any_ = false;
    bool failed_ = false;
    bool allNothingToDo_ = true;
    int signalled_ = 0;
};

} // namespace ravelin::cli
