// The stored memories' decoder on any bytes: it fails cleanly, or a record
// spliced onto the document decodes as one more record after the same ones.
// The bytes also serve as a memory text, which must store once repaired.
#include "engine/memory_records.h"
#include "fuzz/fuzz_check.h"
#include "platform/text.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::asText(data, size);
  const services::EmbeddingData record{platform::text::repairUtf8(bytes), {0.5f, -1.0f, 2.5e-05f},
                                       services::fromReferenceSeconds(726160245.5), 0.105f};
  auto encodedRecord = engine::encodeMemoryRecord(record);
  FUZZ_CHECK(encodedRecord.ok(), "a repaired memory text encodes");

  std::string document(bytes);
  auto decoded = engine::decodeMemoryDocument(document);
  if (!decoded) document = "[]";
  const std::size_t existing = decoded ? decoded.value().size() : 0;

  engine::appendToDocument(document, existing, encodedRecord.value());
  auto appended = engine::decodeMemoryDocument(document);
  FUZZ_CHECK(appended.ok(), "a document with a spliced record decodes");
  FUZZ_CHECK(appended.value().size() == existing + 1, "the splice adds exactly one record");
  FUZZ_CHECK(appended.value().context(existing) == record.context, "the spliced record keeps its text");
  for (std::size_t i = 0; i < existing; ++i) {
    FUZZ_CHECK(appended.value().context(i) == decoded.value().context(i), "earlier records are unchanged");
  }
  return 0;
}
