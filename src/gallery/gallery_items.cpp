#include "gallery/gallery_items.h"

#include <cstring>
#include <unordered_map>

#include "gallery/gallery_ids.h"
#include "gallery/grey_picture.h"
#include "gallery/html_text.h"

void settle_pictures(const std::vector<GalleryEntry>& entries, SettledPictures* settled) {
  settled->jobs.clear();
  settled->job_of_entry.assign(entries.size(), kNoEntry);
  settled->replaced_by.assign(entries.size(), kNoEntry);
  std::unordered_map<std::string, size_t> last_with_name;
  for (size_t i = 0; i < entries.size(); ++i) last_with_name[entries[i].picture_name] = i;

  std::unordered_map<std::string, size_t> job_with_name;
  for (size_t i = 0; i < entries.size(); ++i) {
    const GalleryEntry& entry = entries[i];
    const size_t last = last_with_name[entry.picture_name];
    if (last != i && !same_picture(entry, entries[last])) {
      settled->replaced_by[i] = last;
      continue;
    }
    const auto inserted = job_with_name.emplace(entry.picture_name, settled->jobs.size());
    if (inserted.second) {
      ConversionJob job;
      job.pgm_path = entry.picture_name;
      job.png_path = entry.png_name;
      settled->jobs.push_back(std::move(job));
    }
    settled->job_of_entry[i] = inserted.first->second;
  }
}

void make_items(const std::vector<GalleryEntry>& entries, const SettledPictures& settled,
                const GalleryImages& images, const std::string& page_path, std::vector<GalleryItem>* items) {
  items->assign(entries.size(), GalleryItem());
  std::vector<std::string> ids = entry_ids(entries);
  // Pictures whose name an entry took from earlier entries with other pictures.
  std::vector<bool> taken(settled.jobs.size(), false);
  for (const size_t by : settled.replaced_by) {
    if (by != kNoEntry) taken[settled.job_of_entry[by]] = true;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const GalleryEntry& entry = entries[i];
    GalleryItem& item = (*items)[i];
    item.entry = &entry;
    item.image = images.image_of_entry[i];
    item.id = std::move(ids[i]);
    if (settled.replaced_by[i] != kNoEntry) {
      item.state = kItemReplaced;
      item.replaced_by = settled.replaced_by[i];
      continue;
    }
    const PictureConversion& done = settled.jobs[settled.job_of_entry[i]].result;
    if (done.pgm_result == kPgmMissing) {
      item.state = kItemMissing;
    } else if (done.pgm_result != kPgmOk) {
      item.state = kItemBroken;
      item.problem = pgm_result_text(done.pgm_result);
    } else if (done.png_error != 0) {
      item.state = kItemNotWritten;
      item.problem = std::string("PNG not written: ") + std::strerror(done.png_error);
      item.has_picture_hash = true;
      item.picture_hash = done.picture_hash;
    } else {
      const GalleryImage& image = images.images[item.image];
      item.geometry_fits = image.has_geometry && picture_fits_geometry(image.geometry, done.width, done.height);
      // When this entry's image cannot have made the picture (kelvora could not read it, or
      // it makes pictures of another size), the picture is an earlier entry's of the same name.
      if (taken[settled.job_of_entry[i]] && !item.geometry_fits) {
        item.state = kItemBroken;
        item.problem = image.has_geometry ? "not of the size its image gives; an earlier entry wrote the same name"
                                          : "its image cannot be read; an earlier entry wrote the same name";
        continue;
      }
      item.state = kItemShown;
      item.has_picture_hash = true;
      item.picture_hash = done.picture_hash;
      item.width = done.width;
      item.height = done.height;
      item.png_url = percent_encode_path(page_relative_path(page_path, entry.png_name));
    }
  }
}

GalleryCounts count_items(const std::vector<GalleryItem>& items) {
  GalleryCounts counts;
  for (const GalleryItem& item : items) {
    switch (item.state) {
      case kItemShown: ++counts.shown; break;
      case kItemMissing: ++counts.missing; break;
      case kItemBroken: ++counts.broken; break;
      case kItemNotWritten: ++counts.broken; ++counts.unwritten; break;
      default: ++counts.replaced; break;
    }
  }
  return counts;
}
