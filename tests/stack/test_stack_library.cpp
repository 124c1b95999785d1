// The stack as the platform loads it: libtouchstack.so, with only the platform stand-ins, the
// simulator and the host client in this program. The library shows the platform its entry
// point alone, this program holds no second copy of the system, and the whole stack runs
// through the entry point on the simulated panel in virtual time.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "calyx_client.h"
#include "calyx_shmem.h"
#include "host_clock.h"
#include "selka.h"
#include "sim_rig.h"
#include "sim_scenario.h"
#include "sim_threads.h"
#include "stack_remote.h"
#include "watchdog.h"

namespace {

struct ElfSymbol {
  std::string name;
  unsigned bind = 0, type = 0, visibility = 0;
  bool defined = false;
};

// The symbols of every table of one type (SHT_DYNSYM, SHT_SYMTAB) of a 64-bit ELF file; empty
// when the file is not one or has no such table.
std::vector<ElfSymbol> ReadSymbols(const std::string &path, uint32_t tableType) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<ElfSymbol> out;
  Elf64_Ehdr eh;
  if (file.size() < sizeof eh) return out;
  std::memcpy(&eh, file.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff + uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr) > file.size())
    return out;
  auto section = [&](size_t i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, file.data() + eh.e_shoff + i * sizeof sh, sizeof sh);
    return sh;
  };
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr table = section(i);
    if (table.sh_type != tableType || table.sh_link >= eh.e_shnum || table.sh_entsize != sizeof(Elf64_Sym) ||
        table.sh_offset + table.sh_size > file.size())
      continue;
    const Elf64_Shdr strings = section(table.sh_link);
    if (strings.sh_offset + strings.sh_size > file.size()) continue;
    for (size_t k = 1; k < table.sh_size / sizeof(Elf64_Sym); ++k) {
      Elf64_Sym s;
      std::memcpy(&s, file.data() + table.sh_offset + k * sizeof s, sizeof s);
      if (s.st_name >= strings.sh_size) continue;
      const char *name = file.data() + strings.sh_offset + s.st_name;
      ElfSymbol e;
      e.name.assign(name, strnlen(name, strings.sh_size - s.st_name));
      e.bind = ELF64_ST_BIND(s.st_info);
      e.type = ELF64_ST_TYPE(s.st_info);
      e.visibility = ELF64_ST_VISIBILITY(s.st_other);
      e.defined = s.st_shndx != SHN_UNDEF;
      out.push_back(e);
    }
  }
  return out;
}

std::string LibraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&Calyx_Touch_skel_invoke), &info) == 0 || info.dli_fname == nullptr) return "";
  return info.dli_fname;
}

bool EndsWith(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The program reaches the skeleton in the library, and the library's dynamic symbol table
// defines nothing else: no system function can be called, or interposed, from outside.
TEST(StackLibrary, ExportsTheEntryPointAlone) {
  const std::string path = LibraryPath();
  ASSERT_TRUE(EndsWith(path, "/libtouchstack.so")) << "the entry point lies in " << path;
  std::vector<std::string> exported;
  bool importsSomething = false;
  for (const ElfSymbol &s : ReadSymbols(path, SHT_DYNSYM)) {
    if (s.defined && s.type != STT_SECTION && !s.name.empty()) exported.push_back(s.name);
    importsSomething = importsSomething || !s.defined;
  }
  EXPECT_EQ(exported, std::vector<std::string>{"Calyx_Touch_skel_invoke"});
  EXPECT_TRUE(importsSomething) << "the platform's services are imported";
  void *self = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(self, nullptr);
  EXPECT_NE(dlsym(self, "Calyx_Touch_skel_invoke"), nullptr);
  for (const char *hidden : {"Calyx_Touch_ORVA_OpenSys", "Orva_HandleCommand", "MM_Malloc", "g_touch_platform"})
    EXPECT_EQ(dlsym(self, hidden), nullptr) << hidden;
  dlclose(self);
}

// Nothing this program defines is also in the library: a system unit linked here as well
// would be a second copy of the system with globals of its own.
TEST(StackLibrary, TheProgramHoldsNoCodeOfTheSystem) {
  std::set<std::string> inLibrary;
  for (const ElfSymbol &s : ReadSymbols(LibraryPath(), SHT_SYMTAB))
    if (s.defined && (s.type == STT_FUNC || s.type == STT_OBJECT)) inLibrary.insert(s.name);
  ASSERT_TRUE(inLibrary.count("Calyx_Touch_ORVA_OpenSys") && inLibrary.count("Orva_HandleCommand"))
      << "the library's own symbol table is there";
  std::vector<std::string> twice;
  for (const ElfSymbol &s : ReadSymbols("/proc/self/exe", SHT_SYMTAB)) {
    // Strong definitions of C and C++ names; templates and inline functions are weak, and
    // names the toolchain reserves (a leading underscore other than C++'s) are its own.
    if (!s.defined || s.bind != STB_GLOBAL || s.visibility != STV_DEFAULT) continue;
    if (s.type != STT_FUNC && s.type != STT_OBJECT) continue;
    if (s.name[0] == '_' && s.name.compare(0, 2, "_Z") != 0) continue;
    if (inLibrary.count(s.name)) twice.push_back(s.name);
  }
  EXPECT_TRUE(twice.empty()) << twice.size() << " in both, the first " << twice.front();
}

// ---- the whole stack through the entry point ----

struct Touch {
  uint32_t frameId = 0;
  int32_t x = 0, y = 0;
  uint64_t at_ns = 0;
};

class StackRun : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::RigOptions options;
    ASSERT_TRUE(sim::builtin_scenario("tap", &options.scenario));
    rig_.reset(new sim::Rig(options));
    calyx_shmem_reset();
    baseThreads_ = selka_host_live_threads();
    ASSERT_NO_FATAL_FAILURE(ts_test::OpenConfiguredStack(&conn_, &fwk_, TOUCH_CLIENT_LEVEL_SERVICE));
  }
  void TearDown() override {
    ts_test::CloseStack(conn_, fwk_);
    rig_->stop();
    EXPECT_EQ(calyx_shmem_live_mappings(), 0u);
    EXPECT_EQ(calyx_shmem_live_refs(), 0u);
    EXPECT_EQ(selka_host_live_threads(), baseThreads_) << "every thread of the stack was joined";
    rig_.reset();
    host_clock_set_virtual(0);
  }

  std::unique_ptr<sim::Rig> rig_;
  ts_test::Watchdog watchdog_{300, "the stack library on the simulated panel"};
  uint64_t conn_ = 0;
  uint32_t fwk_ = 0;
  int baseThreads_ = 0;
};

// open, the default image, init, start, a tap on the panel, stop, de-initialise, close: the
// tap comes back as a touch where the finger lies, and the stop event ends the events.
TEST_F(StackRun, ATapComesBackAsATouchThroughTheEntryPoint) {
  // A privileged command runs: the library sees the level the runtime granted the connection.
  static const uint8_t word[] = "genericCommandTest";
  char text[256] = {};
  int32_t result = -1;
  uint32_t used = 0;
  ASSERT_EQ(touch_client_ORVA_SendCommand(conn_, fwk_, &result, word, sizeof word, nullptr, 0, &used,
                                          reinterpret_cast<uint8_t *>(text), sizeof text - 1, 255),
            0);
  EXPECT_EQ(result, 0);
  EXPECT_NE(std::string(text, used).find("hello world!!"), std::string::npos) << text;

  std::vector<uint32_t> ids;
  std::vector<Touch> touches;
  std::atomic<bool> touched{false};
  // Until the first touch, at most to the scenario's end.
  const uint64_t endNs = rig_->start_ns() + static_cast<uint64_t>(rig_->panel()->scenario().duration_ms * 1e6);
  const int failed = ts_test::RunScans(
      *rig_, conn_, fwk_, UINT64_MAX,
      [&](const sTouchEvent &e) {
        ids.push_back(e.frameID);
        for (int32_t f = 0; f < e.sTouchOutput.numFrame && f < ORVA_MAX_FRAMES_PER_EVENT; ++f) {
          const OrvaTouchFrame &fr = e.sTouchOutput.frame[f];
          for (int32_t k = 0; fr.hasTouch && k < fr.numTouch && k < ORVA_MAX_TOUCH_POINTS; ++k)
            touches.push_back(Touch{e.frameID, fr.pt[k].x, fr.pt[k].y, host_clock_now_ns()});
        }
        if (!touches.empty()) touched = true;
      },
      [&] { return touched || host_clock_now_ns() >= endNs; });

  EXPECT_EQ(failed, 0);
  ASSERT_TRUE(touched) << "no touch within the scenario";
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.back(), ORVA_STOP_EVENT_FRAME_ID) << "the stop event comes last";
  for (size_t i = 1; i + 1 < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]) << "events in frame order";
  const Touch &first = touches.front();
  const std::vector<sim::TrueContact> truth = rig_->panel()->truth(first.at_ns - rig_->start_ns());
  ASSERT_EQ(truth.size(), 1u) << "the finger is down when its touch comes";
  const sim::PanelConfig &panel = rig_->panel()->scenario().panel;
  const double pxPerMm = panel.display_w / (panel.rx * panel.pitch_mm);
  const double offMm = std::hypot(first.x - truth[0].x_px, first.y - truth[0].y_px) / pxPerMm;
  EXPECT_LT(offMm, 2.0) << "touch at " << first.x << "," << first.y << ", finger at " << truth[0].x_px << ","
                        << truth[0].y_px;
}

}  // namespace
