#include "input/call_forms.h"

#include <cstdio>
#include <new>
#include <utility>

#include "input/c_numbers.h"
#include "input/command_fields.h"
#include "input/line_pieces.h"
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

// Appends an entry for each line of the command file that is one, reading it in the
// pieces a TextFile holds it in. True when at least one piece was read.
bool read_command_lines(FILE* file, std::vector<Entry>* entries) {
  char piece[kTextPieceLength + 1];
  bool any_line = false;
  for (;;) {
    const int32_t length = read_line_piece(file, piece, kTextPieceLength);
    if (length == 0) return any_line;
    any_line = true;
    piece[length] = '\0';
    if (piece[length - 1] == '\n') piece[length - 1] = '\0';
    Entry entry;
    const char* image_path = nullptr;
    const char* output_code = nullptr;
    if (!split_command_line(piece, &image_path, &entry.feature, &output_code)) continue;
    entry.image_path = image_path;
    entry.output_code = output_code;
    entries->push_back(std::move(entry));
  }
}

// The command file line by line, split by the same rule as read_command_file, straight
// into entries: no table of slots as wide as its longest line, and no copies on the way.
// Its answers are a TextFile's: a file that cannot be opened, read to its end or read
// again (a pipe), or that has no line at all, is no command file.
EntriesResult read_command_entries(const char* path, std::vector<Entry>* entries) {
  InputStream input(path);
  if (input.file == nullptr) return EntriesResult::kNoCommandFile;
  bool any_line = false;
  try {
    any_line = read_command_lines(input.file, entries);
  } catch (const std::bad_alloc&) {
    entries->clear();
    return EntriesResult::kOutOfMemory;
  }
  if (std::ferror(input.file) != 0 || !any_line || !input.rewind()) {
    entries->clear();
    return EntriesResult::kNoCommandFile;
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
