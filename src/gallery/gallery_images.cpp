#include "gallery/gallery_images.h"

#include <atomic>
#include <unordered_map>

#include "sys/thread_parts.h"

void collect_images(const std::vector<GalleryEntry>& entries, GalleryImages* images) {
  images->images.clear();
  images->image_of_entry.assign(entries.size(), 0);
  std::unordered_map<std::string, size_t> index_of_path;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto inserted = index_of_path.emplace(entries[i].image_path, images->images.size());
    if (inserted.second) {
      GalleryImage image;
      image.path = entries[i].image_path;
      images->images.push_back(std::move(image));
    }
    images->image_of_entry[i] = inserted.first->second;
  }
}

void read_image_geometries(GalleryImages* images, unsigned threads) {
  std::vector<GalleryImage>& list = images->images;
  if (list.empty()) return;
  std::atomic<size_t> next{0};
  run_parts(threads < list.size() ? threads : static_cast<unsigned>(list.size()), [&](unsigned) {
    for (size_t i = next++; i < list.size(); i = next++) {
      list[i].has_geometry = read_volume_geometry(list[i].path.c_str(), &list[i].geometry);
    }
  });
}

bool picture_fits_geometry(const VolumeGeometry& geometry, int32_t width, int32_t height) {
  return geometry.cols > 0 && geometry.rows > 0 && geometry.depth > 0 &&
         geometry.rows + geometry.cols == width && geometry.depth + geometry.cols == height;
}
