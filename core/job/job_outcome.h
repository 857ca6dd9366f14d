// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ravelin {

// How a job ended, as the worker hands it back. One value per job: front ends read their exit
// status, notification and window state from it, never from shared flags.
struct JobOutcome {
    enum class End {
        Completed,   // the job ran to its normal end (warnings may still have been told)
        Stopped,     // a Stop was confirmed, or a signal asked the job to end
        Failed,      // the job ended early on an error, or the user gave up
        NothingToDo, // the source is no larger than one fragment: nothing was written
    };
    End end = End::Failed;
    // An error box was answered by giving up, or a fault was told that the job went on past
    // (a checksum that differs, a gap in the set): the job's status is then not a success.
    bool gaveUpOnError = false;
    // The texts of the boxes that told of a failure or a warning, in order.
    std::vector<std::string> problems;
    // What a job that did not finish left behind, for the front end to say at its end (no box
    // can say it once a Stop was confirmed); empty when there is nothing to say. Set with
    // LeaveBehind, which also hands it to the front end.
    std::string summary;
    // The same job run again goes on from where this one ended, with its Resume answer (or
    // --resume): each front end says so in its own words after the summary.
    bool resumable = false;
    // The steps of the commit a failure ended before they ran (RunCommit): what the set
    // still lacks, "the checksum file big.zip.tal", in order.
    std::vector<std::string> commitLeft;

    std::uint64_t fragments = 0;        // fragments written (split) or read (merge, verify)
    std::uint64_t bytes = 0;            // bytes moved
    std::uint64_t removedFragments = 0; // fragments a merge removed once the target held them
    // The length of every fragment but the last: the split's size, or that of fragment 1 as a
    // merge from a folder found it. 0 where the set has no one length (removable disks).
    std::uint64_t fragmentSize = 0;
    bool sourceRemoved = false; // a split removed its source

    // What the checks found of each fragment, for a report that a script reads. The fragments
    // of the set up to `setCount` that are not in `fragmentStates` were there and passed what
    // checks the job made; those listed are named with what was found.
    enum class FragmentState { Ok, Missing, Damaged, Extra, Rebuilt };
    std::map<std::uint64_t, FragmentState> fragmentStates;
    std::uint64_t setCount = 0; // the fragments the set has, as its records or the survey say
    // What the set's recovery files said of it, before any repair.
    enum class Recovery { None, Intact, Repairable, Unrepairable };
    Recovery recovery = Recovery::None;
    // A verify's box was answered with Repair: the repair of the set comes next.
    bool repairChosen = false;

    bool Succeeded() const { return end == End::Completed && !gaveUpOnError; }
};

} // namespace ravelin
