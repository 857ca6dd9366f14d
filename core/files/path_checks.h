// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/job.h"

#include <string>

namespace ravelin {

// A to Z for a to z; every other byte, those above 127 included, unchanged.
std::string UpperCaseCopy(const std::string& source);

// True when the last component of the path, without its last extension, is a reserved
// Windows device name (AUX, PRN, NUL, CON, COM1-9, LPT1-9). Fragments must stay usable on
// Windows disks. The last component with its extension goes to *lastComponent when given.
bool IsDeviceName(const std::string& path, std::string* lastComponent = nullptr);

// What is wrong with a job's paths; the job's policy tells the user.
enum class PathFault {
    None,
    NoFolderName,  // the folder box is empty
    NoFileName,    // the file box is empty
    DeviceName,    // a reserved device name
    NoFolder,      // the fragment folder is not there (or, for a split, its parent)
    FolderNotMade, // making the fragment folder failed
};

// Checks the job's two paths and fills job.folder and job.target (a merge's, named by the
// description's target) or job.source, resolved against the start directory, the folder
// ending in '/', and job.base (that file's last component, or the description's fragmentBase
// when set).
PathFault CheckJobPaths(Job& job);
// CheckJobPaths, then makes sure the fragment folder is there and can be entered, making it
// (one level, for a split only) when it is missing. The process's working directory stays
// where it is: the job names every file by its absolute path.
PathFault PrepareFragmentFolder(Job& job);

} // namespace ravelin
