// Whether the PNG already beside a picture shows it, so that making the gallery again
// encodes only the pictures that changed. Each PNG the gallery writes carries a record of
// the PGM it was made from in a tEXt chunk (kPgmRecordKeyword, pgm_record.h): the PGM's
// hash, the CRC of the PNG's pixel chunk and, when it was settled, the PGM file's
// identity. A PNG is kept only when it is whole and undamaged (read_grey_png_facts), its
// one pixel chunk is the one recorded (so pixels edited by another tool are not kept),
// and either the PGM file is the very one recorded or the PGM, read now, has the recorded
// hash. Times alone are never trusted: a PGM written again with the same bytes is newer
// than its PNG yet still shown by it, while a clock or copy can make an older PNG look
// newer. Nothing is printed or thrown.
#pragma once

#include <cstdint>
#include <vector>

#include "gallery/grey_picture.h"
#include "gallery/pgm_record.h"
#include "image/png_text.h"

// The tEXt keyword under which a PNG holds its PGM's record.
constexpr char kPgmRecordKeyword[] = "kelvora-pgm";

// A PNG found where a picture's PNG goes, and what it records.
struct ExistingPng {
  bool usable = false;  // read, whole and undamaged, with one pixel chunk and our record of it
  GreyPngFacts facts;
  PgmRecord record;
};

// Reads the PNG at `png_path` into `bytes` (a working buffer, reused from call to call)
// for a PGM file of `pgm_size` bytes. A missing file, one not regular, or one too small or
// too large to be the PNG of such a PGM is refused before it is read.
ExistingPng read_existing_png(const char* png_path, uint64_t pgm_size, std::vector<uint8_t>* bytes);

// True when `png` records the PGM file whose identity is `identity`: it shows that file
// without the file being read.
bool png_shows_file(const ExistingPng& png, const PgmFileIdentity& identity);

// True when `png` is of `picture`'s size and records `picture_hash`.
bool png_shows_picture(const ExistingPng& png, const GreyPicture& picture, uint64_t picture_hash);
