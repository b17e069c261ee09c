// A host that reaches libqzstream.so only as a loaded library: it includes
// the public headers, resolves the library's symbols by name and calls
// through them (virtual operations go through the library's own tables).
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QZStream.h"

extern char** environ;

namespace {

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), free);
  return status == 0 ? std::string(text.get()) : std::string(name);
}

// The defined symbols of a 64-bit ELF file's symbol table (SHT_SYMTAB) or
// dynamic symbol table (SHT_DYNSYM), demangled.
std::set<std::string> DefinedSymbols(const std::vector<char>& elf, uint32_t tableType) {
  std::set<std::string> names;
  if (elf.size() < sizeof(Elf64_Ehdr)) return names;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(elf.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(elf.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != tableType) continue;
    const char* strings = elf.data() + sections[sections[i].sh_link].sh_offset;
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(elf.data() + sections[i].sh_offset);
    for (size_t s = 0; s < sections[i].sh_size / sizeof(Elf64_Sym); ++s) {
      int type = ELF64_ST_TYPE(symbols[s].st_info);
      if (symbols[s].st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_OBJECT)) continue;
      names.insert(Demangle(strings + symbols[s].st_name));
    }
  }
  return names;
}

const char* const kExportedClasses[] = {
    "CClient",          "CStreamClient",   "CPlaybackClient", "CMp4StreamClient",
    "CMp4FileStreamClient", "CQZCamStreamClient", "CMp4PlaybackClient", "CFactory",
    "CDVRFactory",      "CQZCamFactory",   "CFactoryManager", "CWriteFile",
    "CWriteDVRFile",    "CWriteQZCamFile",
};

// Members that the library keeps to itself.
const char* const kInternalMembers[] = {
    "CStreamClient::LoadSchedule(",          "CStreamClient::ApplyViewRight(",
    "CStreamClient::RetryScheduleIfDue(",
    "CMp4StreamClient::ParkForFlush(",
    "CMp4StreamClient::ApplyStreamChange(",  "CMp4StreamClient::PlayAudio(",
    "CMp4StreamClient::ShowPicture(",        "CMp4StreamClient::SendServerLost(",
    "CMp4StreamClient::BeginRecordAs(",      "CMp4StreamClient::HandOffRecord(",
    "CQZCamStreamClient::HandOffRecord(",    "CMp4FileStreamClient::FileComplete(",
    "CMp4FileStreamClient::StartAnotherFile(",
};

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

class LibraryHost : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = dlopen(QZ_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
    char dir[] = "/tmp/qzhost.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    if (lib_) {
      EXPECT_EQ(dlclose(lib_), 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  template <typename Fn>
  Fn Resolve(const char* mangled) {
    void* symbol = dlsym(lib_, mangled);
    EXPECT_NE(symbol, nullptr) << mangled;
    return reinterpret_cast<Fn>(symbol);
  }

  void* lib_ = nullptr;
  std::string dir_;
};

TEST_F(LibraryHost, ExportsTheClassesWholeAndTheNamedSymbols) {
  std::ifstream file(QZ_LIBRARY_PATH, std::ios::binary);
  std::vector<char> elf((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::set<std::string> all = DefinedSymbols(elf, SHT_SYMTAB);
  const std::set<std::string> exported = DefinedSymbols(elf, SHT_DYNSYM);
  ASSERT_FALSE(all.empty()) << "the library's symbol table is needed to compare against";

  for (const char* cls : kExportedClasses) {
    EXPECT_TRUE(exported.count(std::string("vtable for ") + cls)) << cls;
    int members = 0;
    for (const std::string& name : all) {
      // Compiler-made clones and aliases of a member are not members.
      if (!StartsWith(name, std::string(cls) + "::") || name.find(" [clone ") != std::string::npos) continue;
      bool internal = false;
      for (const char* member : kInternalMembers) internal = internal || StartsWith(name, member);
      if (internal) {
        EXPECT_FALSE(exported.count(name)) << name;
        continue;
      }
      ++members;
      EXPECT_TRUE(exported.count(name)) << name << " is not exported";
    }
    EXPECT_GT(members, 0) << cls;
  }
  for (const char* name : {"CFactoryManager::m_pFactoryManager", "InitDllGlobalData(char const*)",
                           "InitDllDVRMontionVideo(CDVRMontionVideo*)"}) {
    EXPECT_TRUE(exported.count(name)) << name;
  }
  // The codec library linked inside stays internal.
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& n) { return StartsWith(n, "mrv_open("); }))
      << "the MPEG-4 codec is not linked in";
  for (const std::string& name : exported) EXPECT_FALSE(StartsWith(name, "mrv_")) << name << " is exported";
}

TEST_F(LibraryHost, InitDllGlobalDataOpensTheScheduleDatabase) {
  auto init = Resolve<int (*)(const char*)>("_Z17InitDllGlobalDataPKc");
  ASSERT_NE(init, nullptr);
  const std::string database = dir_ + "/schedule.db";
  struct Case {
    const char* what;
    const char* path;
    int expected;
  } cases[] = {
      {"a new database file", database.c_str(), 1},
      {"the same file again", database.c_str(), 1},
      {"a directory", dir_.c_str(), 0},
      {"no path", nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(init(c.path), c.expected) << c.what;
  EXPECT_EQ(access(database.c_str(), F_OK), 0) << "the open creates the file";

  auto motion = Resolve<int (*)(CDVRMontionVideo*)>("_Z22InitDllDVRMontionVideoP16CDVRMontionVideo");
  ASSERT_NE(motion, nullptr);
  EXPECT_EQ(motion(nullptr), 1);
}

TEST_F(LibraryHost, ManagerMakesAndFreesEveryClientKind) {
  using Manager = CFactoryManager*;
  auto get = Resolve<Manager (*)()>("_ZN15CFactoryManager17GetFactoryManagerEv");
  auto init = Resolve<int (*)(Manager)>("_ZN15CFactoryManager18InitFactoryManagerEv");
  auto dvr = Resolve<CStreamClient* (*)(Manager)>("_ZN15CFactoryManager21CreateDVRStreamClientEv");
  auto file = Resolve<CStreamClient* (*)(Manager)>("_ZN15CFactoryManager25CreateDVRFileStreamClientEv");
  auto camera = Resolve<CStreamClient* (*)(Manager)>("_ZN15CFactoryManager23CreateQZCamStreamClientEv");
  auto playback = Resolve<CPlaybackClient* (*)(Manager)>("_ZN15CFactoryManager23CreateDVRPlaybackClientEv");
  auto cameraPlayback =
      Resolve<CPlaybackClient* (*)(Manager)>("_ZN15CFactoryManager25CreateQZCamPlaybackClientEv");
  auto freeStream = Resolve<void (*)(Manager, CStreamClient*)>("_ZN15CFactoryManager16FreeStreamClientEP13CStreamClient");
  auto freePlayback =
      Resolve<void (*)(Manager, CPlaybackClient*)>("_ZN15CFactoryManager18FreePlaybackClientEP15CPlaybackClient");
  auto singleton = Resolve<Manager*>("_ZN15CFactoryManager17m_pFactoryManagerE");
  ASSERT_FALSE(HasFailure());

  Manager manager = *singleton;
  ASSERT_NE(manager, nullptr) << "made at load";
  EXPECT_EQ(get(), manager);
  ASSERT_EQ(init(manager), 1);

  struct Kind {
    const char* what;
    CStreamClient* (*create)(Manager);
    _SERVER_TYPE type;
  } kinds[] = {{"DVR live", dvr, DVR_SERVER}, {"DVR remote file", file, QZCAM_SERVER}, {"camera", camera, QZCAM_SERVER}};
  for (const Kind& k : kinds) {
    CStreamClient* client = k.create(manager);
    ASSERT_NE(client, nullptr) << k.what;
    EXPECT_EQ(client->GetClientType(), k.type) << k.what;
    freeStream(manager, client);
  }
  CPlaybackClient* player = playback(manager);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->GetCurrentStartTime(), 0u);
  freePlayback(manager, player);
  EXPECT_EQ(cameraPlayback(manager), nullptr);
  freeStream(manager, nullptr);
}

// A child program with its standard output and error in a file.
class Child {
 public:
  Child(std::vector<std::string> argv, std::vector<std::string> env, const std::string& output) {
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> args, envp;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // A child still running (a hung host among them) is killed.
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status once the child ends (-1 after `seconds`, then killed).
  int Wait(int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(10000);
    }
    return -1;
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The last line of a host's output that starts with `prefix`.
std::string LastLine(const std::string& text, const std::string& prefix) {
  std::string last;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0) last = text.substr(at, end - at);
    at = end + 1;
  }
  return last;
}

// A temporary folder with a simulated DVR that streams video and µ-law
// sound, and the dlopen host run against it.
class IntegrationLibraryHostProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qzdlopen.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    {
      std::ofstream script(dir_ + "/stream");
      for (int i = 0; i < 50; ++i) script << "video 3000" << (i == 0 ? " key" : "") << "\naudio 1008\n";
    }
    dvr_ = std::make_unique<Child>(std::vector<std::string>{QZ_DVRSIM_PROGRAM, "dvr", "--port", "0", "--codec", "0",
                                                            "--script", dir_ + "/stream", "--paced", "--loop"},
                                   std::vector<std::string>{}, dir_ + "/dvrsim.out");
    ASSERT_GT(dvr_->Pid(), 0);
    for (int i = 0; i < 1000 && port_ == 0; ++i) {
      const std::string out = ReadText(dir_ + "/dvrsim.out");
      const size_t colon = out.find("127.0.0.1:");
      if (colon != std::string::npos) port_ = std::atoi(out.c_str() + colon + 10);
      usleep(10000);
    }
    ASSERT_GT(port_, 0) << ReadText(dir_ + "/dvrsim.out");
  }
  void TearDown() override {
    dvr_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // SDL on ALSA, whose default playback device is a null one: ALSA's
  // configuration code runs as on a machine with a sound card, from a
  // configuration file of the test's own (ALSA reads ~/.asoundrc).
  std::vector<std::string> SdlOnAlsa() {
    std::ofstream(dir_ + "/.asoundrc") << "pcm.!default {\n  type null\n}\n";
    return {"QZ_AUDIO=sdl", "SDL_AUDIODRIVER=alsa", "HOME=" + dir_, "XDG_CONFIG_HOME=" + dir_};
  }

  // Runs the dlopen host with `args` after the library and the host module
  // (the DVR's port among them for sound); "" when it exits 0. A host whose
  // next round has not begun after `stallSeconds` is taken as hung: the
  // result then says at which round.
  std::string RunHost(std::vector<std::string> env, const std::vector<std::string>& args, int stallSeconds) {
    env.push_back("QZ_VIDEO=memory");
    std::vector<std::string> argv = {QZ_DLOPEN_HOST, QZ_LIBRARY_PATH, QZ_HOST_SHIM};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string output = dir_ + "/host.out";
    Child host(argv, env, output);
    if (host.Pid() <= 0) return "the host did not start";
    std::string round;
    for (int idle = 0;; ++idle) {
      const int status = host.Wait(1);
      const std::string text = ReadText(output);
      if (status == 0) return "";
      if (status > 0) {
        const size_t last = text.rfind("\nround ");  // what the host said from its last round on
        return "exit " + std::to_string(status) + ":\n" + text.substr(last == std::string::npos ? 0 : last + 1);
      }
      const std::string now = LastLine(text, "round ");
      if (now != round) idle = 0;
      round = now;
      if (idle >= stallSeconds) {
        return "hung in " + round + " (no progress for " + std::to_string(stallSeconds) + " s)";
      }
    }
  }

  std::string dir_;
  std::unique_ptr<Child> dvr_;
  int port_ = 0;
};

// A slow variant of the same runs, left out of the ordinary test command.
using SlowLibraryHostProcess = IntegrationLibraryHostProcess;

// A host that dlopens the library, plays a DVR's µ-law sound, deletes the
// manager, unloads, and loads and uses it again, under each sound backend:
// the library is gone from the process after each dlclose, and each load
// makes a manager of its own.
TEST_F(IntegrationLibraryHostProcess, LoadsUsesAndUnloadsTwiceUnderEverySoundBackend) {
  struct Backend {
    const char* name;
    std::vector<std::string> env;
    bool plays;  // the first round must hear the DVR's sound
  } backends[] = {
      {"none", {"QZ_AUDIO=none"}, false},
      {"clock", {"QZ_AUDIO=clock"}, true},
      {"manual", {"QZ_AUDIO=manual"}, true},
      {"SDL's dummy driver", {"QZ_AUDIO=sdl", "SDL_AUDIODRIVER=dummy"}, true},
  };
  for (const Backend& b : backends) {
    EXPECT_EQ(RunHost(b.env, {b.plays ? std::to_string(port_) : "0"}, 60), "") << b.name;
  }
}

// Loads with SDL's device in use: no step of load or unload may wait for
// ALSA's locks, which SDL's device-scanning thread (started by the first
// use and left running) holds while it waits for the loader's lock. Every
// tenth round plays sound; the others make and free clients.
TEST_F(IntegrationLibraryHostProcess, ReloadsTwoHundredTimesWithSdlOnAlsa) {
  EXPECT_EQ(RunHost(SdlOnAlsa(), {std::to_string(port_), "--rounds", "200", "--sound-every", "10"}, 60), "");
}

// Bare loads and unloads 300 ms apart after one round that played sound
// through SDL, as a host that reloads the library now and then: the
// scanning thread goes through ALSA's configuration every 5 s meanwhile.
TEST_F(SlowLibraryHostProcess, ReloadsAThousandTimesAPauseApartWithSdlOnAlsa) {
  const std::vector<std::string> args = {std::to_string(port_), "--rounds", "1000", "--pause", "300", "--bare"};
  EXPECT_EQ(RunHost(SdlOnAlsa(), args, 60), "");
}

}  // namespace
