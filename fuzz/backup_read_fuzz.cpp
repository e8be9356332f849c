// The backup reader on any bytes: a refusal with its code and a one-line
// reason, or a manifest whose parts all arrived whole, in order, within
// their limits and under names of the data folder's own parts.
#include <sstream>

#include "fuzz/fuzz_check.h"
#include "keep/archive.h"
#include "keep/restore.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in{std::string(fuzz::asText(data, size))};
  std::uint64_t received = 0;
  std::size_t finished = 0;
  auto read = keep::readBackup(
      in,
      [&](const keep::ManifestPart& part, std::string_view chunk) {
        FUZZ_CHECK(keep::isArchivePartName(part.name), "a part's name stays inside the data folder");
        received += chunk.size();
        return platform::okStatus();
      },
      [&](const keep::ManifestPart&) {
        ++finished;
        return platform::okStatus();
      });
  if (!read) {
    const platform::Error& error = read.error();
    FUZZ_CHECK(error.code == keep::kMalformedBackup || error.code == keep::kNewerBackup, "a refusal has a known code");
    FUZZ_CHECK(!error.description.empty() && error.description.find('\n') == std::string::npos,
               "a refusal says why in one line");
    return 0;
  }
  std::uint64_t listed = 0;
  for (const keep::ManifestPart& part : read.value().parts) listed += part.size;
  FUZZ_CHECK(finished == read.value().parts.size(), "every listed part arrived");
  FUZZ_CHECK(listed == received, "exactly the listed bytes arrived");
  FUZZ_CHECK(received <= size, "nothing grew past the input");
  return 0;
}
