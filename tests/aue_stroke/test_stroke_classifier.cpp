// The stroke classifier interface over the real classifier engine: event codes, criteria,
// custom-gesture slots, disabled codes, the model buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "HmmTrainer.h"
#include "ModelStore.h"
#include "aueStrokeClassifier.h"
#include "heap_tracking.h"
#include "log_capture.h"
#include "stroke_support.h"

namespace {

using namespace stroke_test;

// Ids 1 to 13 map through an irregular table in which 3 and 4 share 0x10C, while ids 15 to 19 are
// the five custom slots in order, so slot n is id 15 + n and code 0x201 + n. The ids on either
// side of the two ranges (0, 14 and 20), negative ids and far larger ones all give 0xFFFF, the
// code for no gesture.
TEST(StrokeCodes, GestureIdsMapToEventCodes) {
  const struct {
    int32_t id;
    uint32_t code;
  } cases[] = {{-2, 0xFFFF},  {-1, 0xFFFF},  {0, 0xFFFF},   {1, 0x10E},   {2, 0x10F},   {3, 0x10C},
               {4, 0x10C},    {5, 0x111},    {6, 0x112},    {7, 0x110},   {8, 0x102},   {9, 0x10D},
               {10, 0x108},   {11, 0x109},   {12, 0x10A},   {13, 0x10B},  {14, 0xFFFF}, {15, 0x201},
               {16, 0x202},   {17, 0x203},   {18, 0x204},   {19, 0x205},  {20, 0xFFFF}, {1000, 0xFFFF}};
  for (const auto &c : cases) EXPECT_EQ(Aue_Stroke_Classifier_Map_Gesture_Id(c.id), c.code) << c.id;
}

// Gives each test a fresh context, a zeroed model that is not yet bound, and a fixed random seed.
// A test calls Bind before it trains, since training without a buffer is refused. A test that
// destroys ctx_ itself creates another before it ends, because TearDown expects one to release.
class Classifier : public ::testing::Test {
 protected:
  void SetUp() override {
    const AueConfig cfg = Config();
    ASSERT_EQ(Aue_Stroke_Classifier_Init(&cfg.strokeClassifier, &ctx_), 0u);
    model_.reset(new TrainedModelType());
    // A zeroed model defines no slot, so binding it leaves all five free. The refused-training
    // test also compares the whole struct with zero bytes, padding included.
    std::memset(model_.get(), 0, sizeof *model_);
    // The same seed before each test keeps training results independent of which tests ran
    // earlier.
    HMM_SeedRandom(11);
  }
  // pModelBuf is global, so it has to be null again here or the next test would start with this
  // one's buffer bound.
  void TearDown() override {
    EXPECT_EQ(Aue_Stroke_Classifier_DeInit(&ctx_), 0u);
    EXPECT_EQ(ctx_, nullptr);
    EXPECT_EQ(pModelBuf, nullptr);
    EXPECT_EQ(heap_.live_blocks(), 0u);
  }
  // The engine keeps the pointer itself, as pModelBuf shows, so the model has to outlive the
  // binding. A null model is passed with size 0 whatever size was asked for, which is how a test
  // unbinds.
  uint32_t Bind(TrainedModelType *m, uint32_t size = 8192) {
    const AueModelBufferInfo info = {0, 1, reinterpret_cast<uint8_t *>(m), m ? size : 0};
    return Aue_Stroke_Classifier_Set_Model_Buffer(ctx_, &info);
  }
  // The two refusals treat code differently: result 4 leaves it as it was, result 2 sets it to
  // 0xFFFF. Callers preset it to 0x1234 to tell them apart.
  uint32_t Train(const std::vector<AueStrokeData> &samples, uint32_t *code) {
    std::vector<uint8_t> data = Training(samples);
    return Aue_Stroke_Classifier_Add_Sym(ctx_, reinterpret_cast<const AueStrokeTrainingData *>(data.data()), code);
  }
  // The same gesture and seed reproduce the same four drawings, so a gesture can be deleted and
  // trained again from identical data.
  uint32_t TrainCode(Custom g, uint64_t seed) {
    uint32_t code = 0;
    EXPECT_EQ(Train(CustomSamples(g, seed), &code), 0u) << static_cast<int>(g);
    return code;
  }
  // An unrecognised drawing is still a successful call: the result is 0 and the code 0xFFFF.
  // Starting from 0, which no test expects, shows up a call that leaves the code unwritten.
  uint32_t Recognise(const AueStrokeData &d) {
    uint32_t code = 0;
    EXPECT_EQ(Aue_Stroke_Classifier_Proc(ctx_, &d, &code), 0u);
    return code;
  }
  // Seeds here are kept apart from the training seeds (101 against 1, for example), so the drawing
  // is a new one and not a training sample.
  uint32_t RecogniseCustom(Custom g, uint64_t seed) {
    fixedclass::Rng rng(seed);
    return Recognise(Strokes(DrawCustom(g, rng)));
  }
  // Classes count from 0 and gesture ids from 1: class 7 is id 8, which maps to 0x102.
  uint32_t RecogniseClass(int k, uint64_t seed) {
    fixedclass::Rng rng(seed);
    return Recognise(Strokes({fixedclass::DrawClass(k, rng)}));
  }
  // Lists the free slots in the order training will take them, head first, without removing any.
  // The nodes in use in freeSymbols are the slots that are free, so an empty result means all five
  // are trained.
  std::vector<uint32_t> FreeSlots() {
    std::vector<uint32_t> out;
    for (ListNode *n = List_GetHead(&ctx_->freeSymbols.used); n; n = List_GetNextNode(n))
      out.push_back(*reinterpret_cast<uint32_t *>(List_GetNodeData(n)));
    return out;
  }

  // Declared first, so it exists before SetUp makes the context and is destroyed after the other
  // members.
  ts_test::HeapTracking heap_;
  ts_test::LogCapture log_;
  AueStrokeClassifierContext *ctx_ = nullptr;
  std::unique_ptr<TrainedModelType> model_;
};

TEST_F(Classifier, CriteriaComeFromTheClassifierBlock) {
  AueConfig cfg = Config();
  AueStrokeClassifierConfig &k = cfg.strokeClassifier;
  for (int i = 0; i < 12; ++i) {
    k.fixedCheckDist[i] = 0.01f * (i + 1);
    k.fixedCheckMiss[i] = i;
    k.fixedStateMiss[i] = i % 4;
  }
  // Each set gets its own range of values, so criteria copied from the wrong set would show: entry
  // 2 of checkMiss is 12 in recogMulti and 22 in trngSingle, and entry 2 of stateMiss in trngMulti
  // is 62.
  const AueCustomCriteria *sets[] = {&k.recogSingle, &k.recogMulti, &k.trngSingle, &k.trngMulti};
  for (int s = 0; s < 4; ++s)
    for (int i = 0; i < 5; ++i) {
      auto *c = const_cast<AueCustomCriteria *>(sets[s]);
      c->checkDist[i] = 0.1f * s + 0.01f * i;
      c->checkMiss[i] = 10 * s + i;
      c->stateMiss[i] = 20 * s + i;
    }
  // Six different values reveal any change of order. The last field, 6, moves up to the second
  // word and the ones between shift down by one, giving 1, 6, 2, 3, 4, 5.
  k.recogPrivate = {1, 2, 3, 4, 5, 6};
  k.trngPrivate = {11, 12, 13, 14, 15, 16};
  // 5 is the highest gate accepted; 6 is refused below.
  k.classifierGate = 5;
  ASSERT_EQ(Aue_Stroke_Classifier_Set_Params(ctx_, &k), 0u);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(ctx_->fixedCriteria.checkDist[i], k.fixedCheckDist[i]);
    EXPECT_EQ(ctx_->fixedCriteria.checkMiss[i], i);
    EXPECT_EQ(ctx_->fixedCriteria.stateMiss[i], i % 4);
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ctx_->recogCustom.singleCheckDist[i], k.recogSingle.checkDist[i]);
    EXPECT_EQ(ctx_->recogCustom.singleCheckMiss[i], i);
    EXPECT_EQ(ctx_->recogCustom.singleStateMiss[i], i);
    EXPECT_EQ(ctx_->recogCustom.multiCheckDist[i], k.recogMulti.checkDist[i]);
    EXPECT_EQ(ctx_->recogCustom.multiCheckMiss[i], 10 + i);
    EXPECT_EQ(ctx_->recogCustom.multiStateMiss[i], 20 + i);
    EXPECT_EQ(ctx_->trngCustom.singleCheckMiss[i], 20 + i);
    EXPECT_EQ(ctx_->trngCustom.multiStateMiss[i], 60 + i);
    EXPECT_EQ(ctx_->trngCustom.multiCheckDist[i], k.trngMulti.checkDist[i]);
  }
  /* The engine's order: angleTol, the unconsulted word, lengthTolFixed, angleMissPct,
   * directionMissPct, lengthTolCustom. */
  const int32_t recog[6] = {1, 6, 2, 3, 4, 5}, trng[6] = {11, 16, 12, 13, 14, 15};
  EXPECT_EQ(0, std::memcmp(ctx_->recogPrivate.words, recog, sizeof recog));
  EXPECT_EQ(0, std::memcmp(ctx_->trngPrivate.words, trng, sizeof trng));

  /* A gate above 5 changes nothing. */
  const AueStrokeClassifierContext before = *ctx_;
  // This block holds the default criteria, which differ from those just set, so even a copy made
  // before the refusal would be noticed.
  AueConfig other = Config();
  other.strokeClassifier.classifierGate = 6;
  EXPECT_EQ(Aue_Stroke_Classifier_Set_Params(ctx_, &other.strokeClassifier), 2u);
  EXPECT_EQ(0, std::memcmp(&before.fixedCriteria, &ctx_->fixedCriteria, sizeof before.fixedCriteria));
  EXPECT_EQ(0, std::memcmp(&before.trngPrivate, &ctx_->trngPrivate, sizeof before.trngPrivate));

  /* Created with such a block, the criteria are the detector's own sensitivity. */
  AueStrokeClassifierContext *fresh = nullptr;
  // Unlike Set_Params, Init succeeds with a gate of 6 and falls back to defaults.
  ASSERT_EQ(Aue_Stroke_Classifier_Init(&other.strokeClassifier, &fresh), 0u);
  const FixSetPublicCriteriaParams f = fixedclass::DefaultFixedCriteria();
  EXPECT_EQ(0, std::memcmp(&fresh->fixedCriteria, &f, sizeof f));
  EXPECT_EQ(fresh->recogCustom.singleCheckDist[0], 0.03f);
  EXPECT_EQ(fresh->trngCustom.multiCheckMiss[4], 3);
  EXPECT_EQ(Aue_Stroke_Classifier_DeInit(&fresh), 0u);
}

TEST_F(Classifier, SlotsAreTakenFirstInFirstOutAndASixthGestureIsRefused) {
  ASSERT_EQ(Bind(model_.get()), 0u);
  EXPECT_EQ(FreeSlots(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  // The code follows from the slot, 0x201 + slot. Three trainings take 0, 1 and 2 and leave 3, 4;
  // deleting 0x201 puts slot 0 behind them. The next three trainings therefore yield 0x204, 0x205
  // and only then 0x201.
  EXPECT_EQ(TrainCode(Custom::N, 1), 0x201u);
  EXPECT_EQ(TrainCode(Custom::Triangle, 2), 0x202u);
  EXPECT_EQ(TrainCode(Custom::Hook, 3), 0x203u);
  EXPECT_EQ(Aue_Stroke_Classifier_Delete_Sym(ctx_, 0x201), 0u);
  // The log prints codes in decimal: 513 is 0x201.
  EXPECT_EQ(log_.count("Aue_Stroke_Classifier_Delete_Sym - Symbol 513 successfully deleted!"), 1u);
  EXPECT_EQ(log_.level_of("Aue_Stroke_Classifier_Delete_Sym - Symbol 513 successfully deleted!"), 2);
  EXPECT_EQ(FreeSlots(), (std::vector<uint32_t>{3, 4, 0}));
  EXPECT_EQ(TrainCode(Custom::Cross, 4), 0x204u);
  EXPECT_EQ(TrainCode(Custom::Bars, 5), 0x205u);
  EXPECT_EQ(TrainCode(Custom::N, 1), 0x201u);
  EXPECT_TRUE(FreeSlots().empty());

  /* Each is recognised from a fresh drawing. */
  EXPECT_EQ(RecogniseCustom(Custom::N, 101), 0x201u);
  EXPECT_EQ(RecogniseCustom(Custom::Triangle, 102), 0x202u);
  EXPECT_EQ(RecogniseCustom(Custom::Hook, 103), 0x203u);
  EXPECT_EQ(RecogniseCustom(Custom::Cross, 104), 0x204u);
  EXPECT_EQ(RecogniseCustom(Custom::Bars, 105), 0x205u);

  /* The sixth. */
  log_.clear();
  // With no slot left the call gives up before writing a code, so the preset value has to survive.
  uint32_t code = 0x1234;
  EXPECT_EQ(Train(CustomSamples(Custom::Hook, 6), &code), 4u);
  EXPECT_EQ(code, 0x1234u);
  EXPECT_EQ(log_.count("Aue_Stroke_Classifier_Add_Sym - Reach max number(5) of user defined symbol supported!"), 1u);

  /* Deleting 0x203 frees slot 2 for the next training. */
  EXPECT_EQ(Aue_Stroke_Classifier_Delete_Sym(ctx_, 0x203), 0u);
  // Four other custom gestures are still trained, yet the drawing must give no gesture and not the
  // nearest of them.
  EXPECT_EQ(RecogniseCustom(Custom::Hook, 103), 0xFFFFu);
  EXPECT_EQ(TrainCode(Custom::Hook, 6), 0x203u);
}

TEST_F(Classifier, RefusedTrainingReportsNoCodeAndKeepsTheSlotFree) {
  uint32_t code = 0x1234;
  /* No model buffer yet: the model would go nowhere. */
  EXPECT_EQ(Train(CustomSamples(Custom::N, 1), &code), 4u);
  EXPECT_EQ(code, 0x1234u);
  EXPECT_EQ(log_.count("Aue_Stroke_Classifier_Add_Sym - No model buffer set!"), 1u);
  EXPECT_EQ(FreeSlots(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));

  ASSERT_EQ(Bind(model_.get()), 0u);
  // The first two cases reach the engine, which takes a slot and hands it back. The last two are
  // refused on their counts before a slot is taken, so they leave the queue's order alone.
  const struct {
    const char *what;
    std::vector<AueStrokeData> samples;
    const char *line;
  } cases[] = {
      {"drawings of a fixed symbol", [] {
         fixedclass::Rng rng(9);
         std::vector<AueStrokeData> s;
         for (int i = 0; i < 4; ++i) s.push_back(Strokes({fixedclass::DrawClass(4, rng)}));
         return s;
       }(), "Aue_Stroke_Classifier_Add_Sym - Symbol training failed!"},
      {"no drawing", {}, "Aue_Stroke_Classifier_Add_Sym - Symbol training failed!"},
      {"more points than the training buffer", [] {
         // Each drawing of 300 points fits the format's 360; it is the sum, 4 x 300 = 1200, that
         // passes 1080.
         std::vector<AueStrokeData> s(4, Strokes({std::vector<fixedclass::Point>(300, {500, 500})}));
         return s;
       }(), "Aue_Stroke_Classifier_Add_Sym - Training data exceeds 1080 points!"},
      {"a drawing beyond its format", [] {
         std::vector<AueStrokeData> s = CustomSamples(Custom::N, 1);
         // One stroke more than the 15 a drawing can hold, placed in the third sample so that
         // valid ones come before it.
         s[2].numStrokes = 16;
         return s;
       }(), "Aue_Stroke_Classifier_Add_Sym - Training data exceeds 1080 points!"},
  };
  for (const auto &c : cases) {
    log_.clear();
    code = 0x1234;
    EXPECT_EQ(Train(c.samples, &code), 2u) << c.what;
    EXPECT_EQ(code, 0xFFFFu) << c.what;
    EXPECT_EQ(log_.count(c.line), 1u) << c.what;
    EXPECT_EQ(FreeSlots().size(), 5u) << c.what;
  }
  // A refused training must leave no partly written model behind.
  EXPECT_EQ(0, std::memcmp(model_.get(), std::vector<uint8_t>(sizeof(TrainedModelType), 0).data(),
                           sizeof(TrainedModelType)));
  /* A slot that training handed back is yielded last: two refusals by the engine moved 0 and 1
   * to the end. */
  EXPECT_EQ(FreeSlots(), (std::vector<uint32_t>{2, 3, 4, 0, 1}));
  // Slot 2 now heads the queue, so the first successful training gives 0x203 although slot 0 is
  // free as well.
  EXPECT_EQ(TrainCode(Custom::N, 1), 0x203u);
}

TEST_F(Classifier, DeletingAndDisablingCheckTheCode) {
  ASSERT_EQ(Bind(model_.get()), 0u);
  ASSERT_EQ(TrainCode(Custom::N, 1), 0x201u);
  // The rows run in order and build on each other: 0x201 is disabled silently the first time and
  // logged as already disabled the second, both with result 0. Deleting takes only 0x201 to 0x205.
  // Disabling wants a trained gesture for 0x204 and 0x214, but accepts 0x101, 0x108 and 0x215
  // without one.
  const struct {
    bool disable;
    uint32_t code;
    uint32_t result;
    const char *line;
  } cases[] = {
      {false, 0x200, 2, "Aue_Stroke_Classifier_Delete_Sym - Symbol 512 can not be deleted!"},
      {false, 0x206, 2, "Aue_Stroke_Classifier_Delete_Sym - Symbol 518 can not be deleted!"},
      {false, 0x111, 2, "Aue_Stroke_Classifier_Delete_Sym - Symbol 273 can not be deleted!"},
      {false, 0x202, 2, "Aue_Stroke_Classifier_Delete_Sym - Symbol 514 is not defined yet!"},
      {true, 0x204, 2, "Aue_Stroke_Classifier_Disable_Sym - Symbol 516 is not defined yet!"},
      {true, 0x214, 2, "Aue_Stroke_Classifier_Disable_Sym - Symbol 532 is not defined yet!"},
      {true, 0x201, 0, nullptr},
      {true, 0x201, 0, "Aue_Stroke_Classifier_Disable_Sym - Symbol 513 already disabled"},
      {true, 0x108, 0, nullptr},
      {true, 0x101, 0, nullptr},
      {true, 0x215, 0, nullptr},
  };
  for (const auto &c : cases) {
    log_.clear();
    const uint32_t r = c.disable ? Aue_Stroke_Classifier_Disable_Sym(ctx_, c.code)
                                 : Aue_Stroke_Classifier_Delete_Sym(ctx_, c.code);
    EXPECT_EQ(r, c.result) << std::hex << c.code;
    if (c.line) {
      EXPECT_EQ(log_.count(c.line), 1u) << c.line;
      EXPECT_EQ(log_.level_of(c.line), 3) << c.line;
    } else {
      EXPECT_EQ(log_.size(), 0u) << std::hex << c.code;
    }
  }
  /* Slot 0 stays trained after all that. */
  EXPECT_EQ(Manager::instance().IsGestDefined(0), 1);

  /* The block list holds 40 codes. */
  for (uint32_t code = 0x300; PQ_GetSize(&ctx_->blockSymbols) < AUE_STROKE_BLOCK_LIST_CAPACITY; ++code)
    ASSERT_EQ(Aue_Stroke_Classifier_Disable_Sym(ctx_, code), 0u);
  // The list is now full, filled up with codes from 0x300 that belong to no gesture; disabling
  // does not ask whether a code exists.
  log_.clear();
  // A full list gives result 1, distinct from the 2 for an undefined symbol. Enabling 0x300 then
  // frees one entry, and the same call succeeds.
  EXPECT_EQ(Aue_Stroke_Classifier_Disable_Sym(ctx_, 0x10C), 1u);
  EXPECT_EQ(log_.count("Aue_Stroke_Classifier_Disable_Sym - Failed to push symbol to block symbol list"), 1u);
  EXPECT_EQ(Aue_Stroke_Classifier_Enable_Sym(ctx_, 0x300), 0u);
  EXPECT_EQ(Aue_Stroke_Classifier_Disable_Sym(ctx_, 0x10C), 0u);
  /* Enabling a code that is not disabled does nothing. */
  EXPECT_EQ(Aue_Stroke_Classifier_Enable_Sym(ctx_, 0x300), 0u);
  // Still full: 0x10C took the entry 0x300 gave up, and enabling 0x300 a second time removed
  // nothing.
  EXPECT_EQ(PQ_GetSize(&ctx_->blockSymbols), AUE_STROKE_BLOCK_LIST_CAPACITY);
}

TEST_F(Classifier, DisabledCodesAreNotReported) {
  ASSERT_EQ(Bind(model_.get()), 0u);
  /* Fixed symbol 5 (class 4) is 0x111; the classes the user case leaves off give nothing. */
  EXPECT_EQ(RecogniseClass(4, 21), 0x111u);
  EXPECT_EQ(RecogniseClass(5, 22), 0x112u);
  EXPECT_EQ(RecogniseClass(2, 23), 0x10Cu);
  EXPECT_EQ(RecogniseClass(3, 24), 0x10Cu);
  EXPECT_EQ(RecogniseClass(7, 25), 0x102u);
  // The id mapping alone would give 0x10E for class 0 and 0x10D for class 8, so the mapping table
  // does not show by itself what recognition can report.
  EXPECT_EQ(RecogniseClass(0, 26), 0xFFFFu);
  EXPECT_EQ(RecogniseClass(8, 27), 0xFFFFu);
  EXPECT_EQ(Aue_Stroke_Classifier_Disable_Sym(ctx_, 0x111), 0u);
  // Seed 21 repeats the drawing recognised above, so only the block list can account for the
  // different result.
  EXPECT_EQ(RecogniseClass(4, 21), 0xFFFFu);
  EXPECT_EQ(RecogniseClass(5, 22), 0x112u);
  EXPECT_EQ(Aue_Stroke_Classifier_Enable_Sym(ctx_, 0x111), 0u);
  EXPECT_EQ(RecogniseClass(4, 21), 0x111u);
  /* Disabling a code recognition never yields changes nothing. */
  EXPECT_EQ(Aue_Stroke_Classifier_Disable_Sym(ctx_, 0x108), 0u);
  EXPECT_EQ(RecogniseClass(4, 21), 0x111u);

  /* A disabled custom code stays disabled over deletion and training again. */
  ASSERT_EQ(TrainCode(Custom::Triangle, 2), 0x201u);
  ASSERT_EQ(Aue_Stroke_Classifier_Disable_Sym(ctx_, 0x201), 0u);
  EXPECT_EQ(RecogniseCustom(Custom::Triangle, 102), 0xFFFFu);
  ASSERT_EQ(Aue_Stroke_Classifier_Delete_Sym(ctx_, 0x201), 0u);
  // Deleting 0x201 sent slot 0 to the back of the queue. Four other gestures have to use up slots
  // 1 to 4 before Triangle gets 0x201 again.
  ASSERT_EQ(TrainCode(Custom::N, 1), 0x202u);
  ASSERT_EQ(TrainCode(Custom::Hook, 3), 0x203u);
  ASSERT_EQ(TrainCode(Custom::Cross, 4), 0x204u);
  ASSERT_EQ(TrainCode(Custom::Bars, 5), 0x205u);
  ASSERT_EQ(TrainCode(Custom::Triangle, 2), 0x201u);
  EXPECT_EQ(RecogniseCustom(Custom::Triangle, 102), 0xFFFFu);
  // The model was trained while its code was disabled, so enabling is enough and no new training
  // is needed.
  EXPECT_EQ(Aue_Stroke_Classifier_Enable_Sym(ctx_, 0x201), 0u);
  EXPECT_EQ(RecogniseCustom(Custom::Triangle, 102), 0x201u);
}

TEST_F(Classifier, AModelBufferTakesTheSlotsItDefines) {
  /* Before any buffer no custom slot counts as defined. */
  EXPECT_EQ(Aue_Stroke_Classifier_Delete_Sym(ctx_, 0x201), 2u);
  EXPECT_EQ(Aue_Stroke_Classifier_Disable_Sym(ctx_, 0x201), 2u);
  EXPECT_EQ(log_.count("Aue_Stroke_Classifier_Delete_Sym - Symbol 513 is not defined yet!"), 1u);

  /* A saved buffer with slots 1 and 3 trained. */
  ASSERT_EQ(Bind(model_.get()), 0u);
  ASSERT_EQ(TrainCode(Custom::N, 1), 0x201u);
  ASSERT_EQ(TrainCode(Custom::Triangle, 2), 0x202u);
  ASSERT_EQ(TrainCode(Custom::Hook, 3), 0x203u);
  ASSERT_EQ(TrainCode(Custom::Cross, 4), 0x204u);
  std::unique_ptr<TrainedModelType> saved(new TrainedModelType(*model_));
  // Points the manager at the copy just long enough to clear slots 0 and 2 in it, then detaches
  // it. Slots 1 and 3 remain, which are codes 0x202 and 0x204; model_ keeps all four.
  Manager::instance().SetModelPtr(saved.get());
  Manager::instance().ResetModel(0, false);
  Manager::instance().ResetModel(2, false);
  Manager::instance().SetModelPtr(nullptr);
  ASSERT_EQ(Aue_Stroke_Classifier_DeInit(&ctx_), 0u);
  const AueConfig cfg = Config();
  ASSERT_EQ(Aue_Stroke_Classifier_Init(&cfg.strokeClassifier, &ctx_), 0u);

  /* Too small a buffer is refused and nothing is bound. */
  EXPECT_EQ(Bind(saved.get(), sizeof(TrainedModelType) - 1), 2u);
  EXPECT_EQ(pModelBuf, nullptr);
  EXPECT_EQ(FreeSlots().size(), 5u);

  ASSERT_EQ(Bind(saved.get(), sizeof(TrainedModelType)), 0u);
  EXPECT_EQ(pModelBuf, reinterpret_cast<uint8_t *>(saved.get()));
  EXPECT_EQ(FreeSlots(), (std::vector<uint32_t>{0, 2, 4}));
  EXPECT_EQ(RecogniseCustom(Custom::Triangle, 102), 0x202u);
  EXPECT_EQ(RecogniseCustom(Custom::Cross, 104), 0x204u);
  EXPECT_EQ(RecogniseCustom(Custom::N, 101), 0xFFFFu);
  // Slot 0 heads the free list, so N goes back to 0x201. The model is written into saved, which
  // from here on defines slots 0, 1 and 3.
  EXPECT_EQ(TrainCode(Custom::N, 1), 0x201u);

  /* Another buffer: slots already taken are not given back. */
  std::unique_ptr<TrainedModelType> empty(new TrainedModelType());
  std::memset(empty.get(), 0, sizeof *empty);
  ASSERT_EQ(Bind(empty.get()), 0u);
  // The new buffer defines nothing, yet slots 0, 1 and 3 stay taken. Only deleting a gesture or
  // creating a new context makes a slot free again.
  EXPECT_EQ(FreeSlots(), (std::vector<uint32_t>{2, 4}));
  /* No buffer at all: nothing is defined and nothing bound. */
  ASSERT_EQ(Bind(nullptr), 0u);
  EXPECT_EQ(pModelBuf, nullptr);
  EXPECT_EQ(Manager::instance().IsGestDefined(1), 0);

  /* Destroying the context unbinds the buffer, which goes with the user case: a later
   * context does not read it. */
  ASSERT_EQ(Bind(saved.get()), 0u);
  // The buffer is a local of this test and is freed before TearDown runs, so it must not stay
  // bound past this point.
  ASSERT_EQ(Aue_Stroke_Classifier_DeInit(&ctx_), 0u);
  EXPECT_EQ(pModelBuf, nullptr);
  ASSERT_EQ(Aue_Stroke_Classifier_Init(&cfg.strokeClassifier, &ctx_), 0u);
  // Slot 1 is still trained in the saved memory; it counts as undefined because the new context
  // has no buffer bound.
  EXPECT_EQ(Manager::instance().IsGestDefined(1), 0);
  EXPECT_EQ(Aue_Stroke_Classifier_Delete_Sym(ctx_, 0x202), 2u);
  EXPECT_EQ(RecogniseCustom(Custom::Triangle, 102), 0xFFFFu);
}

TEST_F(Classifier, StrokesAreFlattenedIntoTheCoordinateBuffer) {
  AueStrokeData d = Strokes({{{10, 20}, {30, 40}}, {}, {{50, 60}}});
  uint32_t code = 0;
  EXPECT_EQ(Aue_Stroke_Classifier_Proc(ctx_, &d, &code), 0u);
  EXPECT_EQ(code, 0xFFFFu);
  // Each stroke becomes its x, y pairs followed by a -2, -2 pair, and -1, -1 ends the gesture. The
  // empty second stroke leaves only its separator, hence two in a row. That makes 2 x (3 points +
  // 3 strokes + 1) = 14 words.
  const int32_t words[] = {10, 20, 30, 40, -2, -2, -2, -2, 50, 60, -2, -2, -1, -1};
  EXPECT_EQ(0, std::memcmp(ctx_->workList, words, sizeof words));

  /* The largest gesture the format holds fits the buffer. */
  AueStrokeData full;
  std::memset(&full, 0, sizeof full);
  // 15 strokes of 24 points reach both limits at once, 360 points in all. Flattened they take 2 x
  // (360 + 15 + 1) = 752 words, so the closing -1 lands in the very last word.
  full.numStrokes = 15;
  for (int s = 0; s < 15; ++s) full.numPoints[s] = 24;
  for (int i = 0; i < 360; ++i) full.points[i][0] = full.points[i][1] = 100 + i;
  EXPECT_EQ(Aue_Stroke_Classifier_Proc(ctx_, &full, &code), 0u);
  EXPECT_EQ(ctx_->workList[AUE_STROKE_WORK_WORDS - 1], -1);

  /* Beyond it: refused, nothing recognised. */
  const struct {
    // One stroke too many, one point too many, and a sum that wraps: 0xFFFFFFFF plus the 2 points
    // of the second stroke is 1 in 32 bits, which would pass a check made on the total alone.
    uint32_t strokes, points0;
  } bad[] = {{16, 1}, {1, 361}, {2, 0xFFFFFFFFu}};
  for (const auto &b : bad) {
    AueStrokeData x = d;
    x.numStrokes = b.strokes;
    x.numPoints[0] = b.points0;
    x.numPoints[1] = 2;
    // Reset for each case, so that 0xFFFF must have been written by the refused call.
    code = 0;
    EXPECT_EQ(Aue_Stroke_Classifier_Proc(ctx_, &x, &code), 2u) << b.strokes << " " << b.points0;
    EXPECT_EQ(code, 0xFFFFu);
  }
}

TEST(ClassifierInit, WithoutMemoryEverythingIsReleased) {
  ts_test::HeapTracking heap;
  ts_test::LogCapture log;
  const AueConfig cfg = Config();
  const char *lines[] = {"Aue_Stroke_Classifier_Init - No memory to create classifier context",
                         "Unable to create free symbol list", "Unable to create block symbol list"};
  size_t seen[3] = {};
  // Fails the first allocation, then the second, and so on, until Init gets through because k lies
  // beyond its last allocation. Each failure on the way must return 4, leave the pointer null and
  // free whatever was already allocated.
  for (int k = 1; k < 200; ++k) {
    log.clear();
    mm_host_fail_alloc_number(k);
    AueStrokeClassifierContext *c = nullptr;
    const uint32_t r = Aue_Stroke_Classifier_Init(&cfg.strokeClassifier, &c);
    // Switched off before the checks, so that the failure hits nothing but Init.
    mm_host_fail_alloc_number(0);
    if (r == 0) {
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(Aue_Stroke_Classifier_DeInit(&c), 0u);
      // At least three allocations must have failed first, one for each of the messages listed.
      EXPECT_GT(k, 3);
      break;
    }
    EXPECT_EQ(r, 4u) << k;
    EXPECT_EQ(c, nullptr) << k;
    EXPECT_EQ(heap.live_blocks(), 0u) << k;
    for (int i = 0; i < 3; ++i) seen[i] += log.count(lines[i]);
  }
  // The log is cleared on each pass, so the counts are summed in seen. All three messages must
  // have turned up, which shows that the context and both lists were each made to fail.
  for (int i = 0; i < 3; ++i) EXPECT_GT(seen[i], 0u) << lines[i];
}

}  // namespace
