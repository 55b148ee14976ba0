#include "gallery/gallery_entries.h"

#include <filesystem>
#include <system_error>

#include "feature/picture_name.h"

GalleryInputResult read_gallery_run(int argc, const char* const* argv, GalleryRun* run) {
  run->entries.clear();
  CallForm form = CallForm::kSingleFeature;
  switch (check_call_form(argc, argv, &form)) {
    case CallFormCheck::kUsage:
      return kGalleryUsage;
    case CallFormCheck::kUnknownOption:
      return kGalleryUnknownOption;
    case CallFormCheck::kOk:
      break;
  }
  run->form = form;
  switch (form) {
    case CallForm::kCommandFile:
      run->page_path = command_file_page_path(argv[1]);
      run->source = argv[1];
      break;
    case CallForm::kFeatureList:
      run->page_path = std::string(argv[3]) + ".gallery.html";
      run->source = std::string(argv[1]) + " with " + argv[2];
      break;
    case CallForm::kSingleFeature:
      run->page_path = std::string(argv[6]) + ".gallery.html";
      run->source = argv[1];
      break;
  }

  std::vector<Entry> entries;
  switch (read_entries(form, argv, &entries)) {
    case EntriesResult::kRead:
      break;
    case EntriesResult::kNoFeatureList:
      return kGalleryNoFeatureList;
    case EntriesResult::kNoEntries:
      return kGalleryNoEntries;
    case EntriesResult::kNoCommandFile:
    case EntriesResult::kOutOfMemory:
      return kGalleryNoCommandFile;
  }
  run->entries.reserve(entries.size());
  for (Entry& entry : entries) {
    GalleryEntry shown;
    static_cast<Entry&>(shown) = std::move(entry);
    shown.picture_name = feature_file_name(shown.output_prefix(), shown.feature);
    shown.png_name = shown.picture_name.substr(0, shown.picture_name.size() - 4) + ".png";
    run->entries.push_back(std::move(shown));
  }
  return kGalleryInputOk;
}

std::string page_relative_path(const std::string& page_path, const std::string& file_path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path page = fs::absolute(fs::path(page_path), error);
  if (error) return file_path;
  const fs::path file = fs::absolute(fs::path(file_path), error);
  if (error) return file_path;
  const fs::path relative = file.lexically_normal().lexically_relative(page.lexically_normal().parent_path());
  return relative.empty() ? file_path : relative.generic_string();
}

std::string command_file_page_path(const std::string& command_file) {
  const size_t slash = command_file.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = command_file.rfind('.');
  // A dot that begins the base name (".cmds") starts no extension.
  const bool has_extension = dot != std::string::npos && dot > base;
  return (has_extension ? command_file.substr(0, dot) : command_file) + ".gallery.html";
}

bool same_picture(const Entry& a, const Entry& b) {
  const FeaturePosition p = feature_position(a.feature);
  const FeaturePosition q = feature_position(b.feature);
  return a.image_path == b.image_path && a.output_code == b.output_code && p.xi == q.xi && p.yi == q.yi &&
         p.zi == q.zi && p.radius == q.radius;
}
