// What the page shows for each entry, settled in entry order as kelvora wrote: entries
// that share a picture name are written over by the last of them, so only that one shows
// the picture and the earlier ones are "replaced" (never shown with a picture that is not
// theirs). Each picture that some entry shows is converted once; each entry then gets its
// state from that conversion and whether its image's geometry describes its picture.
// Nothing here prints or fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "gallery/gallery_entries.h"
#include "gallery/gallery_images.h"
#include "gallery/picture_conversion.h"

enum GalleryItemState {
  kItemShown = 0,       // the picture was converted; its PNG is beside the PGM
  kItemMissing = 1,     // no picture of the expected name
  kItemBroken = 2,      // a file that is not a readable eight-bit binary PGM
  kItemNotWritten = 3,  // the picture was read but its PNG could not be written
  kItemReplaced = 4,    // a later entry's picture has the same name and took its place
};

constexpr size_t kNoEntry = std::numeric_limits<size_t>::max();

struct GalleryItem {
  const GalleryEntry* entry = nullptr;  // not owned; outlives the item
  int state = kItemMissing;             // a GalleryItemState
  std::string problem;                  // why a broken or unwritten item has no picture
  int32_t width = 0;                    // picture size in pixels, shown items only
  int32_t height = 0;
  std::string png_url;                  // link from the page to the PNG, shown items only
  size_t image = 0;                     // index into GalleryImages::images
  bool geometry_fits = false;           // a shown picture whose image's geometry describes it
  size_t replaced_by = kNoEntry;        // kItemReplaced: index of the entry whose picture took the name
  std::string id;                       // the entry's id (entry_ids), which its ratings are kept under
  bool has_picture_hash = false;        // the entry's own picture was read (shown, or its PNG not written)
  uint64_t picture_hash = 0;            // then: fnv1a_64 of its PGM file, to tell a re-rendered picture
};

struct SettledPictures {
  std::vector<ConversionJob> jobs;    // one per picture name some entry shows, in order of first use
  std::vector<size_t> job_of_entry;   // index into jobs; kNoEntry for a replaced entry
  std::vector<size_t> replaced_by;    // the later entry that took the name; kNoEntry when none did
};

// Finds, for each entry, the last entry with its picture name. An entry is replaced when
// that is another entry whose picture differs from its own (same_picture); every other
// entry shows the picture, and each distinct picture gets one conversion job.
void settle_pictures(const std::vector<GalleryEntry>& entries, SettledPictures* settled);

// One item per entry, from the finished conversions, with the entry's id and its picture's
// hash. PNG links are relative to `page_path`.
// An entry that took a name from earlier entries shows the picture only when its own
// image's geometry fits it; otherwise the picture may be an earlier entry's (kelvora could
// not read the later image, so never wrote over it), and the entry is broken.
void make_items(const std::vector<GalleryEntry>& entries, const SettledPictures& settled,
                const GalleryImages& images, const std::string& page_path, std::vector<GalleryItem>* items);

struct GalleryCounts {
  size_t shown = 0;
  size_t missing = 0;
  size_t broken = 0;     // broken pictures and PNGs not written
  size_t unwritten = 0;  // of those, the PNGs not written
  size_t replaced = 0;
};

GalleryCounts count_items(const std::vector<GalleryItem>& items);
