// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace ravelin::test {

// An unprivileged account of its own for one test process, so that the files it plants
// belong to nobody else on the machine and nothing it may do reaches another account's
// files. Made with useradd (no home, no login) and removed again by the destructor. Only
// root can make one: Made() is false otherwise, or when useradd is missing or fails.
class TestUser {
  public:
    TestUser();
    ~TestUser();
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;

    bool Made() const { return made_; }
    uid_t Uid() const { return uid_; }
    gid_t Gid() const { return gid_; }
    const std::string& Name() const { return name_; }

  private:
    std::string name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool made_ = false;
};

// Gives `path` to the user, links not followed.
void GiveTo(const std::string& path, const TestUser& user);

// The effective user and group of the process become the user's, without root's groups,
// until the scope ends (root's own come back then). For a job that must meet the permissions that
// user meets.
class ActingAs {
  public:
    explicit ActingAs(const TestUser& user);
    ~ActingAs();
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;
    bool Acting() const { return acting_; }

  private:
    bool acting_ = false;
    std::vector<gid_t> groups_;
};

} // namespace ravelin::test
