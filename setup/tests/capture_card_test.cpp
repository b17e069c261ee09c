// The capture-card probe over the stand-in SDK modules, and the driver page
// over a fake device list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "DriverDialog.h"
#include "LanguageTexts.h"
#include "install_set.h"
#include "ini/ini.h"

using ui::Action;

namespace {

// The driver page's template id, used as the dialog that scripted actions target.
constexpr int D = IDD_DRIVER_DIALOG;
// Expected box texts: kNoCard comes from a failing probe, kNoCardPrompt from the driver page when
// it finds no card.
const std::u16string kNoCard = u"No hardware!No DVR card!Please plug in DVR card, then install the device driver!";
const std::u16string kApp = u"setup";  // the caption of a box without its own: the program's name
const std::u16string kNoCardPrompt = u"No card is found, please check if the hardware is plugged properly!";

// A message box as shown: its text and caption.
struct Box {
  std::u16string text, caption;
  bool operator==(const Box& o) const { return text == o.text && caption == o.caption; }
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << '"' << core::Utf16ToUtf8(b.text) << "\" / \"" << core::Utf16ToUtf8(b.caption) << '"';
}
// Message boxes in the order the scripted backend logged them, each with its text and caption.
std::vector<Box> BoxesOf(ScriptedRun& run) {
  std::vector<Box> boxes;
  for (const ui::Record& r : run.Backend().Log())
    if (r.kind == ui::Record::Kind::MessageBox) boxes.push_back({r.text, r.title});
  return boxes;
}
// Identical boxes, for messages the driver page repeats once per hardware id (twelve of them
// below).
std::vector<Box> Times(int n, const std::u16string& text, const std::u16string& caption) {
  return std::vector<Box>(static_cast<size_t>(n), Box{text, caption});
}
// One OK answer per expected box; each test checks that its script is used up.
std::vector<Action> Answers(size_t n) { return std::vector<Action>(n, Action::AnswerBox(ui::IDOK)); }

// True while the process has `path` mapped (a loaded library).
bool Mapped(const std::string& path) {
  // Reads the Linux mapping list; a substring match on the path is enough to see that the library
  // is loaded.
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(path) != std::string::npos) return true;
  return false;
}

TEST(CaptureProbe, OutcomesOfTheSdk) {
  // The rows trace ProbeCards. "boards without devices" reads 2 boards, then stops at the device
  // count, so sub-devices stay 0. "two boards, no inputs" passes the device check and reads 0
  // sub-devices. Both of these show kNoCard. Failures before the board count leave both counts at
  // 0.
  struct Row {
    const char* name;
    const char* module;  // null: no library beside the installer
    std::vector<std::pair<const char*, const char*>> env;
    int result, boards, subDevices;
    std::u16string box;  // empty: none
  } const rows[] = {
      {"no library", nullptr, {}, 0, 0, 0, u"Load TW68XX.dll failed!"},
      {"init fails", TW_SDK_STANDIN, {{"TW68XX_INIT", "0"}}, 0, 0, 0, u"fTwInitSDK error!"},
      {"no board", TW_SDK_STANDIN, {{"TW68XX_BOARDS", "0"}}, 0, 0, 0, kNoCard},
      {"boards without devices", TW_SDK_STANDIN, {{"TW68XX_BOARDS", "2"}, {"TW68XX_DEVICES", "0"}}, 0, 2, 0, kNoCard},
      {"two boards, no inputs", TW_SDK_STANDIN, {{"TW68XX_BOARDS", "2"}, {"TW68XX_SUBDEVICES", "0"}}, 0, 2, 0,
       kNoCard},
      {"one board, eight inputs", TW_SDK_STANDIN, {{"TW68XX_SUBDEVICES", "8"}}, 1, 1, 8, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InstallSet set;
    if (row.module) set.PutSdk(row.module);
    for (const auto& [name, value] : row.env) ::setenv(name, value, 1);
    // One OK answer when the row expects a box, none otherwise.
    ScriptedRun run(Answers(row.box.empty() ? 0 : 1));
    UnpackedSetupDlg main;
    EXPECT_EQ(main.CreateCaptureProbe(), row.result);
    ASSERT_NE(main.m_pCapture, nullptr);
    EXPECT_EQ(main.m_pCapture->m_nBoardCount, row.boards);
    EXPECT_EQ(main.m_pCapture->m_nSubDeviceCount, row.subDevices);
    // The handle survives a failed probe whenever the library was found, as in "init fails".
    EXPECT_EQ(main.m_pCapture->m_hSdk != nullptr, row.module != nullptr) << "stays loaded until released";
    const std::vector<Box> expected =
        row.box.empty() ? std::vector<Box>{} : std::vector<Box>{{row.box, kApp}};
    EXPECT_EQ(BoxesOf(run), expected);
    main.ReleaseCaptureProbe();
    EXPECT_EQ(main.m_pCapture, nullptr);
    // Release calls TwUninitSDK exactly once for any loaded library, even after a failed probe,
    // and then unloads it.
    EXPECT_EQ(set.SdkCalls("TwUninitSDK"), row.module ? 1 : 0);
    EXPECT_FALSE(Mapped(set.Installer() + "TW68XX.dll"));
    EXPECT_TRUE(run.Backend().Errors().empty());
    for (const auto& [name, value] : row.env) ::unsetenv(name);
  }
}

TEST(CaptureProbe, NewProbeReleasesThePreviousOneFirst) {
  InstallSet set;
  set.PutSdk(TW_SDK_STANDIN);
  ScriptedRun run({});
  UnpackedSetupDlg main;
  EXPECT_EQ(main.CreateCaptureProbe(), 1);
  EXPECT_EQ(main.CreateCaptureProbe(), 1);
  EXPECT_EQ(set.SdkLog(), (std::vector<std::string>{"TwInitSDK", "TwGetBoardCount", "TwGetDeviceCount",
                                                    "TwGetSubDeviceCount", "TwUninitSDK", "TwInitSDK",
                                                    "TwGetBoardCount", "TwGetDeviceCount", "TwGetSubDeviceCount"}));
  EXPECT_EQ(main.m_pCapture->m_nSubDeviceCount, 4);
}

TEST(CaptureProbe, LibraryWithoutUninitIsFreedWithoutTheCall) {
  InstallSet set;
  set.PutSdk(TW_SDK_STANDIN_WITHOUT_UNINIT);
  ScriptedRun run({});
  {
    UnpackedSetupDlg main;
    EXPECT_EQ(main.CreateCaptureProbe(), 1);
    EXPECT_TRUE(Mapped(set.Installer() + "TW68XX.dll"));
  }  // the main dialog releases its probe
  EXPECT_FALSE(Mapped(set.Installer() + "TW68XX.dll"));
  EXPECT_EQ(set.SdkCalls("TwUninitSDK"), 0);
  EXPECT_TRUE(run.Boxes().empty());
}

TEST(CaptureProbe, InstallWithoutCardGoesOnWithNoInputs) {
  InstallSet set;
  set.PutSmallSet();  // the driver package, no card, no SDK
  // The scripted path: install, Next on the driver page and OK to two boxes. Then a look at the
  // folder page, Next through the folder and record pages, the copy page to its end, Cancel on the
  // finish page and Exit.
  ScriptedRun run({Action::ClickOn(IDC_INSTALL_DVR), Action::ClickOn(ui::IDOK, D), Action::AnswerBox(ui::IDOK),
                   Action::AnswerBox(ui::IDOK),
                   Action::Look([](ui::Dialog& page) {
                     // Four entries in the folder page's channel box, the last reading "0" with no
                     // inputs found.
                     EXPECT_EQ(page.ComboGetCount(IDC_COMBO_CHANNELS), 4);
                     EXPECT_EQ(page.ComboGetLBText(IDC_COMBO_CHANNELS, 3), u"0");
                   }, IDD_DIR_DIALOG),
                   Action::ClickOn(ui::IDOK, IDD_DIR_DIALOG), Action::ClickOn(ui::IDOK, IDD_RECORD_DIALOG),
                   Action::TicksUntilEnd(10, 400, IDD_COPY_DIALOG), Action::ClickOn(ui::IDCANCEL, IDD_FINISH_DIALOG),
                   Action::ClickOn(IDC_EXIT, IDD_SETUP_DIALOG)});
  {
    UnpackedSetupDlg main;
    main.DoModal();
  }
  // The driver page's no-card prompt comes before the probe's load failure.
  EXPECT_EQ(run.Boxes(), (std::vector<std::u16string>{kNoCardPrompt, u"Load TW68XX.dll failed!"}));
  EXPECT_EQ(run.Backend().ActionsLeft(), 0u);
  EXPECT_TRUE(run.Backend().Errors().empty());
  // The install still completes: the program is copied and qz.ini gets switchmode 4 although no
  // card was found.
  EXPECT_EQ(set.Read("DVR.exe"), "dvr program");
  const std::u16string ini = core::Utf8ToUtf16(set.Install() + "/qz.ini");
  EXPECT_EQ(ini::GetPrivateProfileIntW(u"SYSTEM", u"switchmode", 0, ini.c_str()), 4u);
  // No device call at all: without a card, the driver page neither updates nor registers anything.
  EXPECT_EQ(set.Devices().calls, std::vector<std::string>{});
}

// --- the driver page ---

class DriverPage : public ::testing::Test {
 protected:
  // Shows the page, answers `boxes` boxes and leaves it with Next.
  std::vector<Box> RunNext(size_t boxes, CDriverDialog* page = nullptr) {
    // Next comes first, then one OK per expected box; passing `page` lets a test show the same
    // object again.
    std::vector<Action> script{Action::ClickOn(ui::IDOK, D)};
    for (const Action& a : Answers(boxes)) script.push_back(a);
    ScriptedRun run(script);
    CDriverDialog own;
    CDriverDialog& shown = page ? *page : own;
    EXPECT_EQ(shown.DoModal(), ui::IDOK);
    EXPECT_EQ(shown.m_nState, PAGE_NEXT);
    EXPECT_EQ(run.Backend().ActionsLeft(), 0u);
    EXPECT_TRUE(run.Backend().Errors().empty());
    return BoxesOf(run);
  }
  InstallSet set_;
};

TEST_F(DriverPage, OpensLabelledWithInstallChecked) {
  // Inspects the open page, then leaves it through IDC_BACK, which must give PAGE_BACK.
  ScriptedRun run({Action::Look([](ui::Dialog& page) {
                     EXPECT_EQ(page.IsDlgButtonChecked(IDC_RADIO_INSTALL_DRIVER), ui::BST_CHECKED);
                     EXPECT_EQ(page.IsDlgButtonChecked(IDC_RADIO_SKIP_DRIVER), ui::BST_UNCHECKED);
                     EXPECT_EQ(page.GetWindowText(), u"Install driver");
                     EXPECT_EQ(page.GetDlgItemText(IDC_RADIO_SKIP_DRIVER), u" Skip installing video device driver");  // the lookup drops trailing blanks
                     EXPECT_EQ(page.GetDlgItemText(1042), u"Driver setup");
                   }, D),
                   Action::ClickOn(IDC_BACK, D)});
  CDriverDialog page;
  page.DoModal();
  EXPECT_EQ(page.m_nState, PAGE_BACK);
}

TEST(DriverInstall, NextInstallsForTheTwelveIds) {
  const auto absent = [] { return std::vector<devices::Device>{{"PCI\\OTHER\\0", {u"PCI\\VEN_8086&DEV_1237"}}}; };
  // A missing driver package warns once per id (12 boxes), and no card gives one prompt. A card
  // carrying the fourth id gets only that id's forced update. A failing update shows one warning,
  // and a failed device listing shows 12 boxes with an empty caption.
  struct Row {
    const char* name;
    std::function<void(InstallSet&)> machine;
    std::vector<Box> boxes;
    std::vector<int> updated;  // ids given the forced update on a present card
  } const rows[] = {
      {"no driver package", [](InstallSet&) {}, Times(12, u"Can not find Driver files ", u"warning"), {}},
      {"no card present",
       [&](InstallSet& s) {
         s.PutDriverPackage();
         s.Devices().present = absent();
       },
       {{kNoCardPrompt, kApp}}, {}},
      {"card with id 4 present",
       [&](InstallSet& s) {
         s.PutDriverPackage();
         s.Devices().present = absent();
         s.Devices().present.push_back({"PCI\\CARD\\0", {u"PCI\\VEN_1797&DEV_6810&SUBSYS_00000000", kCaptureHardwareIds[3]}});
       },
       {}, {4}},
      {"update of the card fails",
       [](InstallSet& s) {
         s.PutDriverPackage();
         s.PlugCaptureCard();
         s.Devices().failures[devices::Step::UpdateDriver] = process::ERROR_NOT_SUPPORTED;
       },
       {{u"Setup Driver failed", u"warning"}}, {}},
      {"present devices cannot be listed",
       [](InstallSet& s) {
         s.PutDriverPackage();
         s.Devices().failures[devices::Step::GetClassDevs] = process::ERROR_NOT_ENOUGH_MEMORY;
       },
       Times(12, u"GetClassDevs(All Present Devices)", u""), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InstallSet set;
    row.machine(set);
    std::vector<Action> script{Action::ClickOn(ui::IDOK, D)};
    for (const Action& a : Answers(row.boxes.size())) script.push_back(a);
    ScriptedRun run(script);
    CDriverDialog page;
    EXPECT_EQ(page.DoModal(), ui::IDOK);
    EXPECT_EQ(page.m_nState, PAGE_NEXT);
    EXPECT_EQ(BoxesOf(run), row.boxes);
    EXPECT_TRUE(run.Backend().Errors().empty());
    std::vector<std::string> updates;
    for (int id : row.updated)
      updates.push_back("update " + core::Utf16ToUtf8(kCaptureHardwareIds[id - 1]) + " " + set.Set() +
                        "driver/TW68XX.inf");
    // Compared whole, so any extra call, such as a registration, fails the row.
    EXPECT_EQ(set.Devices().calls, updates) << "no root device is ever registered here";
  }
}

TEST_F(DriverPage, NoCardPromptEachTimeThePageIsPassed) {
  set_.PutDriverPackage();
  CDriverDialog page;
  // The same page object is shown twice: the prompt comes each time, and the count stays 12 rather
  // than reaching 24.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(RunNext(1, &page), std::vector<Box>({{kNoCardPrompt, kApp}}));
    EXPECT_EQ(g_nDriverNotFound, 12);
  }
}

// When the search of the present devices fails on the way (here reading a
// device's hardware ids), each id goes to a new root device.
TEST(DriverInstall, RootDeviceStepsEachShowTheirOwnMessage) {
  using devices::Step;
  // GetDeviceProperty always fails below, which sends all twelve ids down the root-device path;
  // each row adds its own failing steps. A failed driver update makes the page remove the device
  // again with no box (12 registered, 12 removed). If that removal fails too, each id shows a box
  // with an empty caption and stays registered.
  struct Row {
    const char* name;
    std::vector<Step> failing;
    std::vector<Box> boxes;
    size_t registered, removed;
  } const rows[] = {
      {"every step succeeds", {}, {}, 12, 0},
      {"INF class", {Step::GetInfClass}, Times(12, u"GetINFClass", kApp), 0, 0},
      {"device-info list", {Step::CreateDeviceInfoList}, Times(12, u"GetINFClass", kApp), 0, 0},
      {"device info", {Step::CreateDeviceInfo}, Times(12, u"CreateDeviceInfo", kApp), 0, 0},
      {"hardware id", {Step::SetDeviceProperty}, Times(12, u"SetDeviceRegistryProperty", kApp), 0, 0},
      {"register", {Step::RegisterDevice}, Times(12, u"CallClassInstaller(REGISTERDEVICE)", kApp), 0, 0},
      {"driver update: the device is removed again", {Step::UpdateDriver}, {}, 12, 12},
      {"driver update and removal", {Step::UpdateDriver, Step::RemoveDevice},
       Times(12, u"CallClassInstaller(REMOVE)", u""), 12, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InstallSet set;
    set.PutDriverPackage();
    devices::FakeDevices& fake = set.Devices();
    fake.present = {{"PCI\\OTHER\\0", {u"PCI\\VEN_8086&DEV_1237"}}};
    fake.failures[Step::GetDeviceProperty] = process::ERROR_ACCESS_DENIED;
    for (Step step : row.failing) fake.failures[step] = process::ERROR_ACCESS_DENIED;
    std::vector<Action> script{Action::ClickOn(ui::IDOK, D)};
    for (const Action& a : Answers(row.boxes.size())) script.push_back(a);
    ScriptedRun run(script);
    CDriverDialog page;
    page.DoModal();
    EXPECT_EQ(BoxesOf(run), row.boxes);
    size_t registered = 0, removed = 0;
    for (const std::string& call : fake.calls) {
      registered += call.rfind("register ROOT\\MEDIA\\", 0) == 0;
      removed += call.rfind("remove ROOT\\MEDIA\\", 0) == 0;
    }
    EXPECT_EQ(registered, row.registered);
    EXPECT_EQ(removed, row.removed);
    // The devices left registered: 12 - 12 = 0 when each removal succeeds.
    EXPECT_EQ(fake.registered.size(), row.registered - row.removed);
    if (row.failing.empty()) {
      ASSERT_EQ(fake.registered.size(), 12u);
      // The twelfth root device carries exactly the twelfth id: ids go one per device, in order.
      EXPECT_EQ(fake.registered[11].hardwareIds, std::vector<std::u16string>{kCaptureHardwareIds[11]});
    }
  }
}

TEST_F(DriverPage, SkipInstallsNothing) {
  // Choosing skip before Next must bypass the whole install.
  ScriptedRun run({Action::ClickOn(IDC_RADIO_SKIP_DRIVER, D), Action::ClickOn(ui::IDOK, D)});
  CDriverDialog page;
  EXPECT_EQ(page.DoModal(), ui::IDOK);
  EXPECT_EQ(page.m_nState, PAGE_NEXT);
  EXPECT_TRUE(run.Boxes().empty());  // not even the missing driver package
  EXPECT_TRUE(set_.Devices().calls.empty());
}

TEST_F(DriverPage, ExceptionDuringTheInstallStillClosesWithNext) {
  // Listing the present devices throws; the exception must not escape DoModal.
  struct Throwing : devices::FakeDevices {
    DWORD ListPresent(std::vector<devices::Device>*) override { throw std::runtime_error("device list"); }
  } throwing;
  set_.PutDriverPackage();
  devices::SetBackend(&throwing);
  EXPECT_TRUE(RunNext(0).empty());
  // Puts the fixture's fake back so later steps use it again.
  devices::SetBackend(&set_.Devices());
}

// On this machine a present card cannot get its INF driver: the update
// reports ERROR_NOT_SUPPORTED.
TEST_F(DriverPage, LinuxReportsTheDriverUpdateAsFailed) {
  set_.PutDriverPackage();
  // A sysfs tree with one PCI device whose ids match the card's hardware id, vendor 1797 and
  // device 6810.
  const std::string sys = set_.Root() + "/sys", card = sys + "/bus/pci/devices/0000:03:00.0/";
  ASSERT_TRUE(core::CreateDirectories(card));
  for (const auto& [file, value] : {std::pair<const char*, const char*>{"vendor", "0x1797"}, {"device", "0x6810"},
                                    {"subsystem_vendor", "0x0000"}, {"subsystem_device", "0x0000"},
                                    {"revision", "0x00"}, {"class", "0x040000"}})
    ASSERT_TRUE(core::WriteWholeFile(card + file, std::string(value) + "\n"));
  devices::SysfsDevices sysfs(sys);
  devices::SetBackend(&sysfs);
  // The sysfs backend finds the card, but its update fails, giving one warning.
  EXPECT_EQ(RunNext(1), std::vector<Box>({{u"Setup Driver failed", u"warning"}}));
  devices::SetBackend(&set_.Devices());
}

}  // namespace
