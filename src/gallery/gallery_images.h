// The distinct images of a run (by path string, as kelvora tells them apart) and their
// geometry, read from each header alone, so the page can draw where panels end, which way
// is left or up and where a feature lies in millimetres. An image whose header cannot be
// read keeps no geometry; its pictures are still shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gallery/gallery_entries.h"
#include "volume/volume_geometry.h"

struct GalleryImage {
  std::string path;            // as the entries give it
  bool has_geometry = false;   // the header was read
  VolumeGeometry geometry;     // meaningful only with has_geometry
};

struct GalleryImages {
  std::vector<GalleryImage> images;    // in order of first use
  std::vector<size_t> image_of_entry;  // index into images, one per entry
};

// Collects the distinct image paths of `entries`; reads no header.
void collect_images(const std::vector<GalleryEntry>& entries, GalleryImages* images);

// Reads the geometry of every image on up to `threads` threads.
void read_image_geometries(GalleryImages* images, unsigned threads);

// Whether a picture of `width` x `height` pixels is kelvora's picture of a volume with
// this geometry: rows + cols wide and depth + cols high. A picture of another size was
// made from another image (or one changed since), and the geometry does not describe it.
bool picture_fits_geometry(const VolumeGeometry& geometry, int32_t width, int32_t height);
