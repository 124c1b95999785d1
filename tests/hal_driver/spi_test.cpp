// The bus as the chip sees it: command header, byte order, lengths, the register adapter.
#include <cstring>
#include <vector>

#include "afe_hal_driver_bu21150.h"
#include "driver_fixture.h"
#include "pym.h"
#include "touch_driver_host.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The tests issue reads and writes through the driver or its adapter and compare the transfers the
// chip recorded, byte for byte. A refused request must leave that record empty, which tells it
// from a transfer that went out and failed.
class SpiTest : public DriverTest {};

TEST_F(SpiTest, StatusWordReadSendsHeaderAndTakesWordFromFourthAndFifthByte) {
  OpenInit();
  uint8_t word[2] = {0, 0};
  bu21150_spi_req req = {0x400, word, 2, 0};
  ASSERT_EQ(bu21150_spi_read(&req), 0);
  auto t = chip.transfers();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].tx, (Bytes{0x03, 0x04, 0x00}));
  // Three bytes pass while the header goes out, then the two data bytes follow as the fourth and
  // fifth.
  EXPECT_EQ(t[0].rxLen, 5u);
  EXPECT_FALSE(t[0].rxNull);
  // Put together low byte first, so the match shows that the driver swapped the bus's high-first
  // order.
  uint16_t host = static_cast<uint16_t>(word[0] | (word[1] << 8));
  EXPECT_EQ(host, chip.status_word);
}

TEST_F(SpiTest, TwoWordWriteSendsEachWordHighByteFirst) {
  OpenInit();
  const uint16_t words[2] = {0x1234, 0xABCD};
  uint8_t payload[4];
  // On a little-endian host the payload is 34 12 CD AB; the bus must carry 12 34 AB CD.
  std::memcpy(payload, words, sizeof payload);
  bu21150_spi_req req = {0x086, payload, 4, 1};
  ASSERT_EQ(bu21150_spi_write(&req), 0);
  auto t = chip.transfers();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].tx, (Bytes{0x02, 0x00, 0x86, 0x12, 0x34, 0xAB, 0xCD}));
  EXPECT_TRUE(t[0].rxNull);
  EXPECT_EQ(t[0].rxLen, 0u);
  // the caller's words are left as they were
  EXPECT_EQ(std::memcmp(payload, words, sizeof payload), 0);
}

// One row of the length table; for a refused length, "used" just sizes the buffer.
struct LengthCase {
  bool write;
  uint32_t length;  // as passed; only the low 16 bits count
  uint32_t used;    // bytes that reach the bus after the header
  bool sent;
};

class SpiLengthTest : public DriverTest, public ::testing::WithParamInterface<LengthCase> {};

// Buffers are exactly as long as the used length, so a copy past them shows under ASan.
TEST_P(SpiLengthTest, LengthsAreSentOrRefused) {
  const LengthCase c = GetParam();
  OpenInit();
  pym_host_capture_clear();
  // At least one byte, because data() of an empty vector may be null and length 0 is a case that
  // must be sent.
  Bytes buf(c.used ? c.used : 1, 0x5A);
  bu21150_spi_req req = {0x028, buf.data(), c.length, 0};
  int32_t r = c.write ? bu21150_spi_write(&req) : bu21150_spi_read(&req);
  auto t = chip.transfers();
  if (!c.sent) {
    // A refusal answers -1 before anything reaches the bus.
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(t.empty());
    return;
  }
  EXPECT_EQ(r, 0);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].tx[0], c.write ? 0x02 : 0x03);
  EXPECT_EQ(t[0].tx[1], 0x00);
  EXPECT_EQ(t[0].tx[2], 0x28);
  if (c.write) {
    EXPECT_EQ(t[0].tx.size(), c.used + 3);
    EXPECT_TRUE(t[0].rxNull);
  } else {
    EXPECT_EQ(t[0].tx.size(), 3u);
    // The chip clocks the three header bytes as well, so a read of 2 bytes is 5 long.
    EXPECT_EQ(t[0].rxLen, c.used + 3);
  }
}

// The limit lies between 4092, which is sent, and 4094, which is refused; 4092 plus the header
// makes 4095. Odd lengths are refused at any size. 0x10002 keeps its low 16 bits and goes out as 2
// bytes.
INSTANTIATE_TEST_SUITE_P(Lengths, SpiLengthTest,
                         ::testing::Values(LengthCase{false, 0, 0, true}, LengthCase{true, 0, 0, true},
                                           LengthCase{false, 2, 2, true}, LengthCase{true, 4092, 4092, true},
                                           LengthCase{false, 4092, 4092, true},
                                           LengthCase{false, 0x10002, 2, true},
                                           LengthCase{true, 3, 3, false}, LengthCase{false, 3, 3, false},
                                           LengthCase{true, 4093, 4093, false},
                                           LengthCase{false, 4094, 4094, false},
                                           LengthCase{true, 4094, 4094, false},
                                           LengthCase{false, 6000, 6000, false}));

TEST_F(SpiTest, OddLengthIsLoggedAndRefused) {
  OpenInit();
  pym_host_capture_clear();
  uint8_t three[3] = {1, 2, 3};
  bu21150_spi_req req = {0x086, three, 3, 0};
  EXPECT_EQ(bu21150_spi_write(&req), -1);
  EXPECT_EQ(bu21150_spi_read(&req), -1);
  // Counted before the adapter call below, so the two messages belong to the direct write and
  // read.
  EXPECT_EQ(CountLog("[AFE_SPI_Thread] swap_2byte() failed"), 2u);
  EXPECT_EQ(afe_hal_driver_write_reg_addr(0x086, three, 3, 0), 3u);
  EXPECT_TRUE(chip.transfers().empty());
}

TEST_F(SpiTest, WordOrderRoundTripsThroughTheRegisterAdapter) {
  OpenInit();
  Bytes image(208);
  // Neighbouring bytes always differ, so a pair left unswapped would show: bytes 0 and 1 are 1 and
  // 8 and must go out as 8, 1.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_EQ(afe_hal_driver_write_reg_general(image.data(), 208, 1), 0u);
  Bytes dyn(480, 0x11);
  // 0x34, 0x12 is the host word 0x1234, expected on the bus as 12 34.
  dyn[0] = 0x34;
  dyn[1] = 0x12;
  ASSERT_EQ(afe_hal_driver_write_reg_dynamic(dyn.data(), 480, 1), 0u);
  uint8_t word[2] = {0x01, 0x00};
  ASSERT_EQ(afe_hal_driver_write_reg_addr(0x0CA, word, 2, 0), 0u);
  auto t = chip.transfers();
  ASSERT_EQ(t.size(), 3u);
  // 208 bytes of data behind the three of the header.
  ASSERT_EQ(t[0].tx.size(), 211u);
  EXPECT_EQ(Bytes(t[0].tx.begin(), t[0].tx.begin() + 3), (Bytes{0x02, 0x00, 0x00}));
  // Walks word by word: each pair must appear on the bus with its bytes exchanged.
  for (size_t i = 0; i < 208; i += 2) {
    EXPECT_EQ(t[0].tx[3 + i], image[i + 1]);
    EXPECT_EQ(t[0].tx[3 + i + 1], image[i]);
  }
  ASSERT_EQ(t[1].tx.size(), 483u);
  EXPECT_EQ(Bytes(t[1].tx.begin(), t[1].tx.begin() + 5), (Bytes{0x02, 0x02, 0x00, 0x12, 0x34}));
  EXPECT_EQ(t[2].tx, (Bytes{0x02, 0x00, 0xCA, 0x00, 0x01}));

  // Reads: the chip answers byte i of the transaction with i, so host word k is
  // ((3 + 2k) << 8) | (4 + 2k).
  chip.clear();
  Bytes back(16, 0);
  ASSERT_EQ(afe_hal_driver_read_reg_addr(0x088, back.data(), 16), 0u);
  // This read and the next go to 0x000 and 0x200 and overwrite the first four bytes of the buffer.
  ASSERT_EQ(afe_hal_driver_read_reg_general(back.data(), 4), 0u);
  ASSERT_EQ(afe_hal_driver_read_reg_dynamic(back.data(), 4), 0u);
  t = chip.transfers();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].tx, (Bytes{0x03, 0x00, 0x88}));
  EXPECT_EQ(t[0].rxLen, 19u);
  EXPECT_EQ(t[1].tx, (Bytes{0x03, 0x00, 0x00}));
  EXPECT_EQ(t[2].tx, (Bytes{0x03, 0x02, 0x00}));
  // Word 0 is (3 << 8) | 4 = 0x0304, stored as 4, 3; word 1 is 0x0506, stored as 6, 5. The answer
  // depends on position alone, so all three reads leave the same bytes here.
  EXPECT_EQ(back[0], 4);
  EXPECT_EQ(back[1], 3);
  EXPECT_EQ(back[2], 6);
  EXPECT_EQ(back[3], 5);
}

// OpenInit is left out on purpose, so the calls find no driver state.
TEST_F(SpiTest, WithoutDriverStateNothingReachesTheBus) {
  uint8_t word[2] = {0, 0};
  bu21150_spi_req req = {0x086, word, 2, 0};
  EXPECT_EQ(bu21150_spi_read(&req), -1);
  EXPECT_EQ(bu21150_spi_write(&req), -1);
  EXPECT_EQ(afe_hal_driver_read_reg_addr(0x086, word, 2), 3u);
  EXPECT_EQ(afe_hal_driver_write_reg_addr(0x086, word, 2, 0), 3u);
  // Reads failed twice, once directly and once through the adapter, but are logged once; the same
  // holds for writes.
  EXPECT_EQ(CountLog("[ZizozURO] bu21150_spi_read() failed"), 1u);
  EXPECT_EQ(CountLog("[ZizozURO] bu21150_spi_write() failed"), 1u);
  // The transfer method was not even tried, so the refusal comes before the bus.
  EXPECT_EQ(touch_driver_host_invocations(0x106), 0u);
}

TEST_F(SpiTest, TransferFailureIsADriverFailure) {
  OpenInit();
  uint8_t word[2] = {0, 0};
  bu21150_spi_req req = {0x400, word, 2, 0};
  touch_driver_host_fail_method(0x106, 1, 1);
  // 4 means that a transfer was tried and failed, unlike -1 for a request refused beforehand. The
  // adapter answers 3 for both.
  EXPECT_EQ(bu21150_spi_read(&req), 4);
  touch_driver_host_fail_method(0x106, 1, 1);
  EXPECT_EQ(bu21150_spi_write(&req), 4);
  // Two failures this time, one for the adapter's read and one for its write.
  touch_driver_host_fail_method(0x106, 2, 1);
  EXPECT_EQ(afe_hal_driver_read_reg_addr(0x400, word, 2), 3u);
  EXPECT_EQ(afe_hal_driver_write_reg_addr(0x086, word, 2, 0), 3u);
  EXPECT_EQ(CountLog("[ZizozURO] bu21150_spi_read() failed"), 1u);
  EXPECT_EQ(CountLog("[ZizozURO] bu21150_spi_write() failed"), 1u);
}

TEST_F(SpiTest, InitProbesRegister010AndWaitsEightMilliseconds) {
  // Opened by hand instead of through OpenInit, so the record can be cleared between open and init
  // and holds init's transfers alone.
  ASSERT_EQ(bu21150_open(2032), 0);
  chip.clear();
  ASSERT_EQ(bu21150_init(), 0);
  auto t = chip.transfers();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].tx, (Bytes{0x02, 0x00, 0x10, 0xAB, 0xCD, 0xDE, 0xAD, 0xBE, 0xEF, 0x55, 0xAA}));
  EXPECT_TRUE(t[0].rxNull);
  EXPECT_EQ(t[1].tx, (Bytes{0x03, 0x00, 0x10}));
  // Reads back the eight bytes just written, behind a three-byte header.
  EXPECT_EQ(t[1].rxLen, 11u);
  // The clock is virtual, so the wait between the write and the read can be checked exactly.
  EXPECT_EQ(t[1].at_ns - t[0].at_ns, 8000000u);
}

}  // namespace
