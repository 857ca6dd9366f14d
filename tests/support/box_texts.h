// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace ravelin::test {

// The program's box texts that tests in several files compare against, written out here once
// and apart from the program's own, so that a changed blank or tab in the program shows.

inline const std::string ErrorBoxCaption = "Error  - Ravelin";
inline const std::string StopQuestion = "    Do you wish to cancel this operation? \t";
inline const std::string BadSizeText = "     Incorrect  fragment  size \t";
inline const std::string DeviceRefusal = "     Ports  logical  names  are  not  supported. \t";
inline const std::string FloppyConfirmation = "    Do you really wish to use the \"Floppy\" \t\n"
                                              "    mode for the unremovable drive? \t";
inline const std::string ChecksumsEqual = "   Check sums of the file fragments are equal \t\n"
                                          "   to check sums which were read from the file. \t";
// The check result of a set with a SHA-256 manifest that matches too.
inline const std::string ChecksumsAndSha256Equal =
    ChecksumsEqual + "\n   The SHA-256 of the rebuilt file matches. \t";
inline const std::string CountsDiffer = "   The number of found fragments is not \t\n"
                                        "   equal to the number of stored checksums. \t";
inline const std::string NoChecksumFile =
    "Error reading the file of checksums: \t\nОшибка открытия файла";

} // namespace ravelin::test
