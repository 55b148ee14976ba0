#include "input/call_forms.h"

#include "input/c_numbers.h"
#include "kelvora/list_readers.h"
#include "kelvora/text_file.h"

std::string Entry::output_prefix() const {
  return output_code + "." + TextFile::base_name(image_path.c_str());
}

CallFormCheck check_call_form(int argc, const char* const* argv, CallForm* form) {
  if (argc != 2 && argc != 4 && argc != 7) return CallFormCheck::kUsage;
  if (argv[1][0] == '-') return CallFormCheck::kUnknownOption;
  *form = argc == 2 ? CallForm::kCommandFile
                    : (argc == 4 ? CallForm::kFeatureList : CallForm::kSingleFeature);
  return CallFormCheck::kOk;
}

namespace {

EntriesResult read_command_entries(const char* path, std::vector<Entry>* entries) {
  TextFile text;
  const int read = text.read(path);
  if (read == kTextNoMemory) return EntriesResult::kOutOfMemory;
  if (read != kTextOk) return EntriesResult::kNoCommandFile;

  std::vector<const char*> image_paths;
  std::vector<const char*> output_codes;
  FeatureTable features;
  read_command_file(&image_paths, &features, &output_codes, &text);
  entries->reserve(features.count());
  for (size_t i = 0; i < features.count(); ++i) {
    entries->push_back(Entry{image_paths[i], *features.at(i), output_codes[i]});
  }
  return entries->empty() ? EntriesResult::kNoEntries : EntriesResult::kRead;
}

EntriesResult read_list_entries(const char* image_path, const char* list_path,
                                const char* output_code, std::vector<Entry>* entries) {
  FeatureTable features;
  if (read_feature_list(list_path, &features) < 0) return EntriesResult::kNoFeatureList;
  entries->reserve(features.count());
  for (size_t i = 0; i < features.count(); ++i) {
    entries->push_back(Entry{image_path, *features.at(i), output_code});
  }
  return entries->empty() ? EntriesResult::kNoEntries : EntriesResult::kRead;
}

}  // namespace

EntriesResult read_entries(CallForm form, const char* const* argv, std::vector<Entry>* entries) {
  entries->clear();
  switch (form) {
    case CallForm::kCommandFile:
      return read_command_entries(argv[1], entries);
    case CallForm::kFeatureList:
      return read_list_entries(argv[1], argv[2], argv[3], entries);
    case CallForm::kSingleFeature:
    default: {
      Feature feature;
      feature.x = parse_float(argv[2]);
      feature.y = parse_float(argv[3]);
      feature.z = parse_float(argv[4]);
      feature.scale = parse_float(argv[5]);
      entries->push_back(Entry{argv[1], feature, argv[6]});
      return EntriesResult::kRead;
    }
  }
}
