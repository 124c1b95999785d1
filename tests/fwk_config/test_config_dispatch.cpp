/* Configuration dispatch through the remote interface: host client, skeleton, remote method,
 * Orva_SetParams and the real consumers, with the AFE controller and the library's entry
 * points doubled (tests/fwk). */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MMOSAL.h"
#include "afe_hal_config.h"
#include "calyx_client.h"
#include "calyx_shmem.h"
#include "config_images.h"
#include "fwk_doubles.h"
#include "host_clock.h"
#include "log_capture.h"
#include "orva_config.h"
#include "orva_handle.h"
#include "platform_config.h"
#include "selka.h"
#include "touch_handle.h"
#include "vexa.h"

using namespace cfg_images;

namespace {

// Compared with the text the framework logs, so the spelling has to stay identical to that
// message.
const char kLoaded[] = "Orva_SetParams(): configuration loaded succesfully.";

}  // namespace

namespace {

// Each test gets a fresh connection and an opened framework instance. Images go in through the
// client, while the results are read straight from the framework's handle, the global records, the
// captured log and the library double's counters.
class ConfigDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    host_clock_set_virtual(1);
    fake::reset();
    calyx_shmem_reset();
    // The platform and controller records are globals that outlive a test. Zeroing them lets a
    // test read versionMajor == 0 as "this record was not dispatched".
    std::memset(&g_touch_platform, 0, sizeof g_touch_platform);
    std::memset(&g_tsc_config, 0, sizeof g_tsc_config);
    MM_Memory_InitializeCheckPoint();
    // Taken before the client is opened, so that TearDown can demand the same number once
    // everything is closed.
    baseThreads_ = selka_host_live_threads();
    ASSERT_EQ(touch_client_open(&conn_), 0);
    OrvaOpenParam op{0};
    ASSERT_EQ(touch_client_ORVA_OpenSys(conn_, &op, &dtf_), 0);
    fw_ = static_cast<OrvaHandle *>(touch_handle_get(TOUCH_HANDLE_FWK, dtf_, conn_));
    ASSERT_NE(fw_, nullptr);
  }
  // Unwinds from whatever state the test ended in: STARTED is stopped first, any state but OPENED
  // is de-initialised, then the instance and the connection are closed. A test may therefore end
  // while started. The leak checks come last because they hold only after the close.
  void TearDown() override {
    if (fw_ != nullptr) {
      if (fw_->mState == STATE_STARTED) {
        EXPECT_EQ(touch_client_ORVA_Stop(conn_, dtf_), 0);
      }
      if (fw_->mState != STATE_OPENED) {
        EXPECT_EQ(touch_client_ORVA_DeInit(conn_, dtf_), 0);
      }
      EXPECT_EQ(touch_client_ORVA_CloseSys(conn_, dtf_), 0);
    }
    EXPECT_EQ(touch_client_close(conn_), 0);
    EXPECT_EQ(mm_host_tracked_blocks(), 0u) << "tracked heap not empty";
    EXPECT_EQ(calyx_shmem_live_mappings(), 0u);
    EXPECT_EQ(selka_host_live_threads(), baseThreads_);
    MM_Memory_ReleaseCheckPoint();
    host_clock_set_virtual(0);
  }

  /* The remote method's result; *bitmap as the client received it (untouched unless 0). */
  int Send(const std::vector<uint8_t> &image, uint32_t *bitmap) {
    *bitmap = 0xDEADBEEF;
    // The return value and the bitmap report different things: a sub-packet that its consumer
    // refuses still gives 0, with its bit set in the bitmap, while an image that cannot be
    // dispatched at all gives 1 and leaves the bitmap at its preset.
    return touch_client_ORVA_SetParams(conn_, dtf_, image.data(), static_cast<uint32_t>(image.size()), bitmap);
  }
  int Send(const Subs &subs, uint32_t *bitmap) { return Send(Image(subs), bitmap); }
  // An ASSERT that fails in here returns only from this helper; the calling test carries on.
  void SendDefault() {
    uint32_t bitmap;
    ASSERT_EQ(Send(DefaultSubs(), &bitmap), 0);
    ASSERT_EQ(bitmap, 0u);
  }

  ts_test::LogCapture log_;
  uint64_t conn_ = 0;
  uint32_t dtf_ = 0;
  // Stays null if SetUp breaks off before the lookup, and TearDown then skips the framework's
  // part.
  OrvaHandle *fw_ = nullptr;
  int baseThreads_ = 0;
};

// Looks at one or more fields from each consumer's record (metadata, framework, platform,
// controller, touch processing), so a consumer that was skipped shows up even if the log reports
// success.
TEST_F(ConfigDispatch, DefaultImageLoadsEverySubPacket) {
  uint32_t bitmap;
  ASSERT_EQ(Send(DefaultSubs(), &bitmap), 0);
  EXPECT_EQ(bitmap, 0u);
  EXPECT_EQ(log_.count(kLoaded), 1u);
  EXPECT_EQ(log_.level_of(kLoaded), 2);
  EXPECT_EQ(log_.count("Orva_SetParams() : X"), 1u);
  EXPECT_EQ(log_.count("Project Name: simulated panel 21x40"), 1u);
  EXPECT_STREQ(fw_->metaConfig.projectName, "simulated panel 21x40");
  EXPECT_EQ(fw_->fwkConfig.idleTimeoutMs, 3000);
  EXPECT_EQ(fw_->fwkConfig.heapId, 25);
  EXPECT_EQ(g_touch_platform.versionMajor, 2u);
  EXPECT_EQ(g_tsc_config.sensStartWaitDelay, 200);
  EXPECT_EQ(fw_->vexaConfig.geometry.displayX, 2040);
  EXPECT_EQ(fw_->vexaConfig.report.maxReportRate, 120);
  EXPECT_EQ(fake::library().inits + fake::library().sets, 0) << "before Init the library takes its settings at Init";
}

TEST_F(ConfigDispatch, MissingPlatformRecordIsLoggedAndTheRestApplied) {
  uint32_t bitmap;
  /* The required four without the platform record (a touch-controller record would add 0x40). */
  ASSERT_EQ(Send(Without(Without(DefaultSubs(), ORVA_SUBPKT_TSC), ORVA_SUBPKT_PLATFORM), &bitmap), 0);
  EXPECT_EQ(bitmap, 0u);
  // The masks use the same bits as the failure bitmap: 0x80 metadata, 0x08 framework and 0x02
  // touch processing, as other tests here show. 0x8E less 0x8A leaves 0x04, the platform record.
  // With the controller record left in, the second number would be 0xCA.
  const std::string line = ts_test::format(
      "Orva_SetParams() : Not all required sub-packets present. Expect mask 0x%x, got 0x%x!", 0x8Eu, 0x8Au);
  EXPECT_EQ(log_.count(line), 1u);
  EXPECT_EQ(log_.level_of(line), 3);
  EXPECT_EQ(log_.count(kLoaded), 0u);
  EXPECT_STREQ(fw_->metaConfig.projectName, "simulated panel 21x40");
  EXPECT_EQ(fw_->fwkConfig.idleTimeoutMs, 3000);
  EXPECT_EQ(fw_->vexaConfig.geometry.displayY, 1080);
  EXPECT_EQ(g_touch_platform.versionMajor, 0u);
}

// The default image is loaded first so that there are settings to keep. The platform record is
// then cleared, since otherwise its version 2 from that first load would look like a dispatch by
// the second.
TEST_F(ConfigDispatch, FrameworkVersionOneTwoStopsTheDispatchAndKeepsTheRunningSettings) {
  SendDefault();
  std::memset(&g_touch_platform, 0, sizeof g_touch_platform);
  log_.clear();
  uint32_t bitmap;
  // The image also carries 500 in entry 0x100, so an idle timeout still at 3000 shows that the
  // refused record was not partly applied.
  const Subs subs = Replaced(DefaultSubs(), ORVA_SUBPKT_FRAMEWORK, Entries("u32 0x0 = 1 u32 0x1 = 2 i32 0x100 = 500"));
  // The two order checks guard the last expectation: if the platform record came before the
  // framework's, it would be dispatched before the stop and its version would not be 0.
  ASSERT_EQ(subs[1].id, ORVA_SUBPKT_FRAMEWORK);
  ASSERT_EQ(subs[2].id, ORVA_SUBPKT_PLATFORM) << "the platform record follows the framework settings";
  ASSERT_EQ(Send(subs, &bitmap), 0);
  EXPECT_EQ(bitmap, 0x08u);
  EXPECT_EQ(log_.count("Config version mismatch! Expected 1.1, got 1.2"), 1u);
  EXPECT_EQ(log_.count("Orva_SetParams() : loading configuration failed! Failure bitmap 0x8"), 1u);
  EXPECT_EQ(fw_->fwkConfig.idleTimeoutMs, 3000) << "the previous idle timeout stays in force";
  EXPECT_EQ(g_touch_platform.versionMajor, 0u) << "the platform record is not dispatched";
}

// No default image is loaded beforehand, so the zeros checked at the end mean that no later
// consumer ran, and the bitmap holds the metadata bit alone.
TEST_F(ConfigDispatch, BadMetadataStopsEverything) {
  uint32_t bitmap;
  /* The metadata goes first wherever it sits: here it is last and breaks off the rest. */
  Subs subs = Without(DefaultSubs(), ORVA_SUBPKT_META);
  subs.push_back({ORVA_SUBPKT_META, Entries("u32 0x6 = 1 u32 0x7 size 4 = 0")});
  ASSERT_EQ(Send(subs, &bitmap), 0);
  EXPECT_EQ(bitmap, 0x80u);
  EXPECT_EQ(log_.count("Meta_SetConfig: Failed to parse metadata configuration!"), 1u);
  EXPECT_EQ(fw_->fwkConfig.idleTimeoutMs, 0);
  EXPECT_EQ(g_touch_platform.versionMajor, 0u);
  EXPECT_EQ(fw_->vexaConfig.geometry.rows, 0);
}

TEST_F(ConfigDispatch, ImagesThatCannotBeDispatched) {
  uint32_t bitmap;
  /* 51 sub-packets: the table holds 50. */
  Subs many = DefaultSubs();
  while (many.size() < 51) many.push_back({ORVA_SUBPKT_AUE, Entries("u32 0x0 = 1")});
  // The call itself fails here, unlike a refused sub-packet, so the bitmap keeps the value that
  // Send put there.
  EXPECT_EQ(Send(many, &bitmap), 1);
  EXPECT_EQ(bitmap, 0xDEADBEEFu) << "no output on failure";
  EXPECT_EQ(log_.count("Orva_SetParams() : cannot get sub-packet table!"), 1u);
  EXPECT_EQ(fw_->fwkConfig.idleTimeoutMs, 0) << "nothing dispatched";

  /* Not open (state 0): the framework's 3 reaches the client as 1; nothing is parsed. */
  log_.clear();
  // The state is forced by hand, under the lock that guards it, and set back to OPENED right after
  // the call. Left at 0, it would make TearDown call DeInit on an instance that was never
  // initialised.
  MM_CriticalSection_Enter(fw_->stateLock);
  fw_->mState = 0;
  MM_CriticalSection_Leave(fw_->stateLock);
  EXPECT_EQ(Send(DefaultSubs(), &bitmap), 1);
  MM_CriticalSection_Enter(fw_->stateLock);
  fw_->mState = STATE_OPENED;
  MM_CriticalSection_Leave(fw_->stateLock);
  EXPECT_EQ(log_.count("Orva_SetParams() : ORVA in 0 state"), 1u);
  EXPECT_EQ(log_.count("Config Version: 1.0.0"), 0u);
  EXPECT_EQ(fw_->fwkConfig.idleTimeoutMs, 0);
}

TEST_F(ConfigDispatch, SubPacketsWithoutConsumer) {
  uint32_t bitmap;
  Subs subs = DefaultSubs();
  // The three inserts land at positions 1, 2 and 3, which moves the framework settings from 1 to
  // 4. The real records thus follow the ones without a consumer, and the success line proves that
  // the dispatch reached the end.
  subs.insert(subs.begin() + 1, {ORVA_SUBPKT_DEPRECATED, Entries("u32 0x0 = 1")});
  subs.insert(subs.begin() + 2, {0x12345678u, Entries("u32 0x0 = 1")});
  subs.insert(subs.begin() + 3, {ORVA_SUBPKT_AUE, Entries("u32 0x0 = 1")});
  subs.push_back({ORVA_SUBPKT_AFE_IGNORED, Entries("u32 0x0 = 9")});
  ASSERT_EQ(Send(subs, &bitmap), 0);
  EXPECT_EQ(bitmap, 0u);
  EXPECT_EQ(log_.count("deprecated configuration data!"), 1u);
  EXPECT_EQ(log_.count("Unrecognized configuration data!"), 1u);
  EXPECT_EQ(log_.count(kLoaded), 1u) << "the dispatch goes on past them";
}

// Votes are dropped only as a set: 1, 1, 1, 1 is stored as 2, 2, 2, 2, whereas 1, 1, 0, 1 is
// stored as sent, without the discard message.
TEST_F(ConfigDispatch, FourMicroImageVotesOfOneBecomeNoVote) {
  const std::string fwk = "u32 0x0 = 1 u32 0x1 = 1 i32 0x101 = 25 ";
  uint32_t bitmap;
  ASSERT_EQ(Send(Replaced(DefaultSubs(), ORVA_SUBPKT_FRAMEWORK,
                          Entries(fwk + "u32 0x210 = 1 u32 0x211 = 1 u32 0x212 = 1 u32 0x213 = 1")),
                 &bitmap),
            0);
  EXPECT_EQ(bitmap, 0u);
  EXPECT_EQ(log_.count("Discarding uImage vote"), 1u);
  // A reference into the live record, so the checks after the second Send read the new votes.
  const OrvaFrameworkConfig &c = fw_->fwkConfig;
  EXPECT_EQ(std::vector<uint32_t>({c.uImageActive, c.uImageIdle, c.uImageSuspend, c.uImageTTW}),
            std::vector<uint32_t>({2, 2, 2, 2}));

  log_.clear();
  ASSERT_EQ(Send(Replaced(DefaultSubs(), ORVA_SUBPKT_FRAMEWORK,
                          Entries(fwk + "u32 0x210 = 1 u32 0x211 = 1 u32 0x212 = 0 u32 0x213 = 1")),
                 &bitmap),
            0);
  EXPECT_EQ(log_.count("Discarding uImage vote"), 0u);
  EXPECT_EQ(std::vector<uint32_t>({c.uImageActive, c.uImageIdle, c.uImageSuspend, c.uImageTTW}),
            std::vector<uint32_t>({1, 1, 0, 1}));
  EXPECT_EQ(log_.count("Suspend Mode = 0"), 1u);
}

/* Init writes the AFE's hardware words into the record; a reload keeps them, and the
 * library is reconfigured at once in INITIALIZED and STOPPED. */
TEST_F(ConfigDispatch, ResendingInStoppedKeepsTheHardwareWords) {
  // 18 by 32 differs from the image's 21 by 40, so each later check can tell whether a value came
  // from the AFE or from the image.
  fake::set_geometry(18, 32, 3, 0);
  SendDefault();
  EXPECT_EQ(fw_->vexaConfig.geometry.rows, 21) << "before Init the record is the image's";
  OrvaInitParam ip{0};
  ASSERT_EQ(touch_client_ORVA_Init(conn_, dtf_, &ip), 0);
  // A reference, not a copy: the assignments below change the framework's own record, and the
  // reloads that follow have to carry those values over.
  vexa_config &v = fw_->vexaConfig;
  ASSERT_EQ(v.geometry.rows, 18);
  ASSERT_EQ(v.geometry.cols, 32);
  /* The rest of what the adapter's Init writes from the AFE. */
  v.geometry.cols2 = 32;
  v.geometry.noiseUnitsFreqShift = 28;
  v.envGov.powerModeOpPts[1].supported = 1;
  v.envGov.opPointIndex = 3;
  v.envGov.scanMode = 2;
  v.envGov.reportRate = 60;

  EXPECT_EQ(fake::library().inits, 1) << "Init creates the library";
  EXPECT_EQ(fake::library().last.geometry.rows, 18);

  // The image says 21 rows again, yet the library must be handed 18.
  SendDefault();
  EXPECT_EQ(fake::library().sets, 1) << "INITIALIZED with a context: vexa_set_config";
  EXPECT_EQ(fake::library().last.geometry.rows, 18);

  ASSERT_EQ(touch_client_ORVA_Start(conn_, dtf_), 0);
  ASSERT_EQ(touch_client_ORVA_Stop(conn_, dtf_), 0);
  SendDefault();
  EXPECT_EQ(fake::library().sets, 2) << "STOPPED with a context: vexa_set_config";
  // The loop checks both the framework's record and the copy the library was given, because
  // keeping the hardware words in only one of them would leave the two out of step.
  const vexa_config handed = fake::library().last;
  for (const vexa_config *c : {static_cast<const vexa_config *>(&fw_->vexaConfig), &handed}) {
    EXPECT_EQ(c->geometry.rows, 18);
    EXPECT_EQ(c->geometry.cols, 32);
    EXPECT_EQ(c->geometry.cols2, 32);
    EXPECT_EQ(c->geometry.noiseUnitsFreqShift, 28);
    EXPECT_EQ(c->envGov.powerModeOpPts[1].supported, 1);
    EXPECT_EQ(c->envGov.opPointIndex, 3);
    EXPECT_EQ(c->envGov.scanMode, 2);
    EXPECT_EQ(c->envGov.reportRate, 60);
    EXPECT_EQ(c->geometry.displayX, 2040);
  }

  /* A reload that changes what the running library cannot change is refused whole. */
  log_.clear();
  uint32_t bitmap;
  // Entry 0x103 asks for a display width of 1920 in place of 2040, and 0x300 for a threshold of 33
  // in place of 20. The width alone is reason to refuse, and the threshold must then stay at 20
  // too, with no further call to the library.
  ASSERT_EQ(Send(Appended(DefaultSubs(), ORVA_SUBPKT_ALGO, "i32 0x103 = 1920 i32 0x300 = 33"), &bitmap), 0);
  EXPECT_EQ(bitmap, 0x02u);
  EXPECT_EQ(log_.count("OrvaAlgo_SetConfig: geometry, touch or rate limit differ from the running library"), 1u);
  EXPECT_EQ(fw_->vexaConfig.geometry.displayX, 2040);
  EXPECT_EQ(fw_->vexaConfig.detection.baseThreshold, 20);
  EXPECT_EQ(fake::library().sets, 2);
}

// Sends only a threshold change, with the geometry untouched, so the refusal comes from the
// STARTED state and not from a difference in geometry. Neither the record nor the library sees the
// 33.
TEST_F(ConfigDispatch, TouchProcessingSettingsAreRefusedWhileStarted) {
  SendDefault();
  OrvaInitParam ip{0};
  ASSERT_EQ(touch_client_ORVA_Init(conn_, dtf_, &ip), 0);
  ASSERT_EQ(touch_client_ORVA_Start(conn_, dtf_), 0);
  const int32_t threshold = fw_->vexaConfig.detection.baseThreshold;
  log_.clear();
  uint32_t bitmap;
  ASSERT_EQ(Send(Appended(DefaultSubs(), ORVA_SUBPKT_ALGO, "i32 0x300 = 33"), &bitmap), 0);
  EXPECT_EQ(bitmap, 0x02u);
  EXPECT_EQ(log_.count("OrvaAlgo_SetConfig: refused while frames are processed"), 1u);
  EXPECT_EQ(fw_->vexaConfig.detection.baseThreshold, threshold);
  EXPECT_EQ(fake::library().inits, 1) << "the one of Init";
  EXPECT_EQ(fake::library().sets, 0);
}

// The good entry, threshold 33, stands before the one that makes the load fail. A threshold still
// at 20 shows that entries read before the failure do not reach the record. The instance is only
// OPENED here, so the refusal while started plays no part.
TEST_F(ConfigDispatch, FailedTouchProcessingLoadKeepsTheRecord) {
  SendDefault();
  log_.clear();
  uint32_t bitmap;
  ASSERT_EQ(Send(Appended(DefaultSubs(), ORVA_SUBPKT_ALGO, "i32 0x300 = 33 i32 0x301 size 40 = 1"), &bitmap), 0);
  EXPECT_EQ(bitmap, 0x02u);
  EXPECT_EQ(log_.count("OrvaAlgo_SetConfig: vexa_init_config failed!"), 1u);
  EXPECT_EQ(fw_->vexaConfig.detection.baseThreshold, 20);
}

}  // namespace
