// Whether the PNG already beside a picture shows it, so that making the gallery again
// encodes only the pictures that changed. Each PNG the gallery writes carries the hash of
// the PGM file it was made from in a tEXt chunk (kPgmHashKeyword, 16 hex digits, as on
// the page); a PNG is kept only when it is whole and undamaged (read_grey_png_facts), of
// the picture's size, and names the hash of the PGM as it reads now. Times are not
// trusted either way: a PGM written again with the very same bytes is newer than its PNG
// yet still shown by it, while a clock or copy can make an older PNG look newer. Nothing
// is printed or thrown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gallery/grey_picture.h"

// The tEXt keyword under which a PNG names its PGM's hash.
constexpr char kPgmHashKeyword[] = "kelvora-pgm";

// True when the file at `png_path` is a PNG of `picture`'s width and height whose
// kPgmHashKeyword text is hex_64(`picture_hash`). `bytes` is a working buffer, reused from
// call to call. A missing file, or one too small or too large to be the picture's PNG, is
// refused before it is read.
bool png_shows_picture(const char* png_path, const GreyPicture& picture, uint64_t picture_hash,
                       std::vector<uint8_t>* bytes);
