// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/control/operation_control.h"
#include "core/job/job_description.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ravelin::cli {

enum class Command { Split, Merge, Verify, Repair };

// One run of ravelin-cli as its command line asks for it.
struct Request {
    Command command = Command::Split;
    bool switchForm = false; // FILE FOLDER SIZE /SWITCHES...
    JobDescription job;      // the job to start; its kind and existing files set at the start
    // The switch form's values that describe no job (a size that is no size), told at the
    // start as the window tells it.
    std::optional<StartRefusal> refusal;
    std::string fragmentBase; // a merge into a file of another name: the fragments' name
    ExistingFiles existing = ExistingFiles::Ask;
    bool yes = false;
    bool quiet = false;
    bool json = false; // a report of the job as one JSON object on standard output
    std::string name;  // the file the job is about, for one-line messages
    std::string note;  // a line to print before the job starts, or empty
    // The split reads standard input, or the merge writes standard output: questions then come
    // from the terminal, and the stream must not be one of the set's files.
    bool streamIn = false;
    bool streamOut = false;
    std::string setFolder; // the fragment folder and the set's name, for that check
    std::string setName;
    // split -t FOLDER FILE...: every FILE, each split into a set of its own; job holds the
    // first. Empty for a command of one FILE.
    std::vector<std::string> files;
    std::uint64_t fragmentCount = 0; // --number: the fragments asked for, else 0
};

struct Parsed {
    enum class Kind { Run, Help, Version, UsageError } kind = Kind::UsageError;
    Request request;
    std::string error; // a usage error's reason, without the program's name
};

// Reads ravelin-cli's command line: "split", "merge" or "verify" first is the command form
// (options as getopt_long takes them); anything else the switch form, the window's
// command-line form, read as the window reads it. getopt_long may reorder argv.
Parsed ParseArguments(int argc, char** argv);

// --number: the request's fragment size from the length of its FILE, which is looked at now;
// a FILE that cannot be looked at is told by the job, as without --number.
void SizeByCount(Request& request);

// What follows the last '/' of `path`, the whole of it when there is none.
std::string LastComponent(const std::string& path);

// The texts of --help and --version.
std::string HelpText();
std::string VersionText();

// The exit statuses, as --help and the man page list them.
enum ExitStatus : int {
    ExitDone = 0,
    ExitFailed = 1,
    ExitUsage = 2,
    ExitNothingToDo = 3,
};

} // namespace ravelin::cli
