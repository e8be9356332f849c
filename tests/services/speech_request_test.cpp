/*
 * Checks the text form of float values, the acceptance of addresses and header values, and the
 * storing of an audio body. The first two groups run pure functions over tables of input. The last
 * writes real files into a temporary directory, named from a seeded random source.
 */
#include "services/speech_request.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/uuid.h"
#include "support/temp_dir.h"

namespace velmora::services {
namespace {

TEST(FloatHeaderTextTest, ShortestRoundTripWithAFractionalPart) {
  const std::pair<float, const char*> cases[] = {
      {0.0f, "0.0"}, {0.5f, "0.5"},   {1.0f, "1.0"},         {0.7f, "0.7"},
      {0.75f, "0.75"}, {0.1f, "0.1"}, {1e-7f, "0.0000001"}, {1.0f / 3.0f, "0.33333334"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(floatHeaderText(value), text) << value;
    // Parsing must give back the identical float, not a near one, which is why 1/3 needs the eight
    // digits of 0.33333334.
    EXPECT_EQ(std::stof(floatHeaderText(value)), value) << value;
  }
}

TEST(SpeechRequestChecksTest, AddressesAndHeaderValues) {
  EXPECT_TRUE(isValidHttpAddress("https://speech.example.com"));
  EXPECT_TRUE(isValidHttpAddress("http://127.0.0.1:8081/"));
  for (const char* bad : {"", "speech.example.com", "ftp://x", "https://", "http:///path", "https://a b", "https://x\r\n"}) {
    EXPECT_FALSE(isValidHttpAddress(bad)) << bad;
  }
  EXPECT_TRUE(isSafeHeaderValue("pSfivq1mIHnYTVwluxnz"));
  EXPECT_TRUE(isSafeHeaderValue("caf\xC3\xA9 voice"));
  // Tab and 0x7F are refused as well as line breaks, while the bytes C3 A9 above pass.
  for (const char* bad : {"abc\r\nX-Evil: 1", "tab\there", "nul\x7f"}) EXPECT_FALSE(isSafeHeaderValue(bad)) << bad;
}

TEST(WriteSpeechFileTest, StoresTheBodyUnchangedUnderAFreshUpperCaseUuid) {
  velmora::testing::TempDir dir;
  auto random = platform::makeSeededRandom(7);
  // The explicit length carries the string past the zero byte; without it the body would end after
  // "ID3".
  const std::string body("ID3\0\xff\xfb audio", 11);
  const auto first = writeSpeechFile(dir.path(), body, *random);
  const auto second = writeSpeechFile(dir.path(), body, *random);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first.value(), second.value());
  const std::string stem = first.value().stem().string();
  EXPECT_EQ(first.value().extension(), ".mp3");
  EXPECT_EQ(platform::normalizeUuid(stem), stem);  // a UUID, already upper case
  std::ifstream in(first.value(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);

  EXPECT_FALSE(writeSpeechFile(dir.path() / "missing", body, *random).ok());
}

}  // namespace
}  // namespace velmora::services
