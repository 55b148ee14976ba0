// Fuzzes what the gallery reads back from a PNG it finds where one of its PNGs goes: the
// chunk walk (read_grey_png_facts), a record's text (parse_pgm_record) and putting a new
// record in (put_png_text). Besides the sanitizers it checks that a PNG given a text reads
// back whole with that text, the same size and the same pixel chunk, and that a record
// read back is written as the very same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gallery/pgm_record.h"
#include "image/png_text.h"
#include "image/png_writer.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GreyPngFacts facts;
  if (!read_grey_png_facts(data, size, "kelvora-pgm", &facts)) return 0;
  PgmRecord record;
  if (facts.has_text && parse_pgm_record(facts.text, &record)) require(pgm_record_text(record) == facts.text);

  record.pixel_crc = facts.pixel_crc;
  const std::string text = pgm_record_text(record);
  PngBuffer with_text;
  require(put_png_text(data, size, "kelvora-pgm", text.c_str(), &with_text) == kPngOk);
  GreyPngFacts again;
  require(read_grey_png_facts(with_text.data, with_text.size, "kelvora-pgm", &again));
  require(again.has_text && again.text == text);
  require(again.width == facts.width && again.height == facts.height);
  require(again.pixel_chunks == facts.pixel_chunks && again.pixel_crc == facts.pixel_crc);
  return 0;
}
