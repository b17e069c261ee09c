// The installer's private temporary folder, held while it is used: a marker
// file ".setup.lock" in it carries an exclusive file lock for the life of the
// holder, so that a later run can tell a folder that no running installer
// holds (its run was killed or lost its power) from one that is in use.
//
// Create first removes every folder "<temporary root>/<prefix>XXXXXX" of
// this user, private as the run made it, whose marker no process holds (a
// folder without a marker counts as unheld when it is empty or holds an
// unpacked set), then makes a fresh one and holds it. A folder that
// another run is making or holds is never touched. One thread at a time.
#pragma once

#include <string>

#include "core/file.h"

class HeldTempFolder {
 public:
  HeldTempFolder() = default;
  HeldTempFolder(const HeldTempFolder&) = delete;
  HeldTempFolder& operator=(const HeldTempFolder&) = delete;

  // The new folder's path (no trailing '/'), or empty on failure.
  std::string Create(const std::string& prefix);
  // Releases the marker's lock; the folder itself is the caller's to delete
  // first.
  void Release() { marker_.Close(); }

  // Removes the folders of `prefix` that no process holds.
  static void RemoveAbandoned(const std::string& prefix);

 private:
  core::File marker_;
};
