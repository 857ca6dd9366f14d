// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ravelin::test {

// Removable disks for tests, on a real file system that fills up: each disk is a small tmpfs
// mounted at a folder of its own, and the disk "in the drive" is bind-mounted at the drive's
// folder, so that a job sees one path whose contents change when the disk is swapped, as a
// floppy drive's do.
class DiskDrive {
  public:
    // Empty when this process can mount disks; otherwise why not, for GTEST_SKIP. The first
    // call moves the process into a mount namespace of its own with private propagation, so
    // that nothing mounted here is seen outside, and a mount left by a crashed test goes with
    // the process.
    static std::string Unavailable();

    // Disks and the drive go under `root`, which must exist.
    explicit DiskDrive(std::filesystem::path root);
    ~DiskDrive();
    DiskDrive(const DiskDrive&) = delete;
    DiskDrive& operator=(const DiskDrive&) = delete;

    // A new, empty disk of the given tmpfs size ("1440k"); returns its number, from 1.
    int AddDisk(const std::string& size = "1440k");
    // Takes out the disk in the drive, if any, and puts in disk n. A disk with a file still
    // open on it cannot be taken out: that fails the test, as it would lose data on a floppy.
    void Insert(int n);
    void Eject();
    int Current() const { return current_; }

    std::filesystem::path DrivePath() const { return drive_; }
    // The folder of the drive as a job is given it: with a final '/'.
    std::string DriveFolder() const { return drive_.string() + "/"; }
    // Where disk n is mounted on its own, in the drive or not.
    std::filesystem::path DiskPath(int n) const;
    std::uint64_t FreeBytes(int n) const;
    std::uint64_t Capacity(int n) const;
    int Count() const { return static_cast<int>(disks_.size()); }

    // Unmounts the drive and every disk; safe to call more than once.
    void UnmountAll();

  private:
    std::filesystem::path root_;
    std::filesystem::path drive_;
    std::vector<std::filesystem::path> disks_;
    int current_ = 0;
};

} // namespace ravelin::test
