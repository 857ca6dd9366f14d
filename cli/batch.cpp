// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/batch.h"

namespace ravelin::cli {

std::vector<Request> JobsOf(const Request& request) {
    if (request.files.empty()) return {request};
    std::vector<Request> jobs;
    for (const std::string& file : request.files) {
        Request one = request;
        one.files.clear();
        one.job.source = file;
        one.name = file;
        // This must come after the source is set: the size follows from this FILE's own length, so
        // one count gives files of different lengths different sizes.
        if (one.fragmentCount != 0) SizeByCount(one);
        jobs.push_back(std::move(one));
    }
    return jobs;
}

void BatchStatus::Add(int status) {
    any_ = true;
    if (status > 128) signalled_ = status;
    failed_ = failed_ || status == ExitFailed;
    allNothingToDo_ = allNothingToDo_ && status == ExitNothingToDo;
}

int BatchStatus::Status() const {
    if (signalled_ != 0) return signalled_;
    if (failed_) return ExitFailed;
    // allNothingToDo_ starts true, so any_ keeps a run without jobs at 0 instead of 3. Statuses 3
    // and 0 together give 0.
    return any_ && allNothingToDo_ ? ExitNothingToDo : ExitDone;
}

} // namespace ravelin::cli
