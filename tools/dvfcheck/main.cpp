// dvfcheck: checks recording files (.dvf) and their folders.
//
//   dvfcheck [--unclosed] [--camera] [--save DIR] PATH ...
//
// A PATH that is a folder is searched for .dvf files. With --save, each
// file's folders and name are checked against the layout below DIR (DVR
// unless --camera). Prints one line per file; exit status 1 when a file has
// a problem or no file was found.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dvfcheck/dvf_check.h"

namespace {

void Collect(const std::string& path, std::vector<std::string>* files) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    files->push_back(path);
    return;
  }
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string child = path + "/" + n;
    struct stat cs{};
    if (::stat(child.c_str(), &cs) != 0) continue;
    if (S_ISDIR(cs.st_mode)) {
      Collect(child, files);
    } else if (n.size() > 4 && n.compare(n.size() - 4, 4, ".dvf") == 0) {
      files->push_back(child);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  dvfcheck::Options options;
  options.firstRecordKey = true;
  dvfcheck::Layout layout = dvfcheck::Layout::kDvr;
  std::string saveDir;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--unclosed") {
      options.closed = false;
    } else if (a == "--camera") {
      layout = dvfcheck::Layout::kCamera;
    } else if (a == "--save" && i + 1 < argc) {
      saveDir = argv[++i];
    } else if (a.compare(0, 2, "--") == 0) {
      std::fprintf(stderr, "usage: dvfcheck [--unclosed] [--camera] [--save DIR] PATH ...\n");
      return 2;
    } else {
      Collect(a, &files);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "dvfcheck: no recording files found\n");
    return 1;
  }
  int bad = 0;
  for (const std::string& f : files) {
    dvfcheck::Report r = dvfcheck::CheckFile(f, options);
    if (!saveDir.empty()) {
      for (std::string& p : dvfcheck::CheckPath(f, saveDir, layout)) r.problems.push_back(std::move(p));
    }
    std::printf("%s: %ux%u codec %u version %u, %zu video and %zu audio records, %zu index entries, %u ms%s\n",
                f.c_str(), r.width, r.height, r.codecType, r.version, r.videoRecords, r.audioRecords, r.index.size(),
                r.duration, r.ok() ? "" : " -- BAD");
    for (const std::string& p : r.problems) std::printf("  %s\n", p.c_str());
    if (!r.ok()) ++bad;
  }
  std::printf("dvfcheck: %zu files, %d bad\n", files.size(), bad);
  return bad == 0 ? 0 : 1;
}
