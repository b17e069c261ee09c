// The installer's private temporary folder, held while it is used: a marker
// file ".setup.lock" in it carries an exclusive file lock for the life of the
// holder, so that a later run can tell a folder that no running installer
// holds (its run was killed or lost its power) from one that is in use.
//
// Create first removes every folder "<temporary root>/<prefix>XXXXXX" of
// this user, private as the run made it, that no process holds and that
// holds nothing but what a run writes (the marker and `runFiles`), then makes
// a fresh one and holds it. A folder that another run is making or holds is
// never touched, nor one that holds anything else: that is the user's own.
// A folder is always deleted with its marker last, under the marker's lock,
// so that a run killed while it deletes leaves a folder the next run still
// knows as an installer's. One thread at a time.
#pragma once

#include <set>
#include <string>

#include "core/file.h"

// What a run writes into its folder besides the marker: paths relative to
// the folder, '/' as the separator, folders with a trailing '/'. The folders
// on the way to a path count as the run's too, and so do the hidden copies
// ".<name>.<8 hex digits>" that a replacement of a listed file leaves beside
// it when it is cut short.
using RunFiles = std::set<std::string>;

class HeldTempFolder {
 public:
  HeldTempFolder() = default;
  HeldTempFolder(const HeldTempFolder&) = delete;
  HeldTempFolder& operator=(const HeldTempFolder&) = delete;

  // The new folder's path (no trailing '/'), or empty on failure.
  std::string Create(const std::string& prefix, const RunFiles& runFiles);
  // Deletes `folder` (the one Create gave; a trailing '/' is allowed) with
  // everything in it, the marker last, then releases the marker's lock. An
  // empty path only releases.
  void Remove(const std::string& folder);

  // Removes the folders of `prefix` that no process holds and that hold
  // nothing but the marker and `runFiles`.
  static void RemoveAbandoned(const std::string& prefix, const RunFiles& runFiles);

 private:
  core::File marker_;
};
