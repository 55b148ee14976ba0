// The entries of a gallery run, read from the same three call forms and with the same
// readers as kelvora itself (one feature on the command line; image + feature list +
// output code; a command file), each with the name of the picture kelvora writes for it,
// and the name of the page. Nothing is printed; the result code says what went wrong.
#pragma once

#include <string>
#include <vector>

#include "input/call_forms.h"

enum GalleryInputResult {
  kGalleryInputOk = 0,
  kGalleryUsage = -1,           // argument count other than 1, 3 or 6
  kGalleryUnknownOption = -2,   // the first argument begins with "-"
  kGalleryNoCommandFile = -3,   // the command file is missing, unreadable or empty
  kGalleryNoFeatureList = -4,   // the feature list cannot be opened
  kGalleryNoEntries = -5,       // the feature list or command file has no accepted line
};

// An entry as kelvora reads it, with the names of its picture and of the PNG beside it.
struct GalleryEntry : Entry {
  std::string picture_name;  // the PGM kelvora writes for the entry, relative to the working directory
  std::string png_name;      // the same name ending in ".png" instead of ".pgm"
};

struct GalleryRun {
  CallForm form = CallForm::kSingleFeature;
  std::string page_path;               // "<output code>.gallery.html", or command_file_page_path
  std::string source;                  // the input the entries came from, for the page's title
  std::vector<GalleryEntry> entries;   // in input order
};

// Fills `run` from the program's arguments (argv[0] is not used). kGalleryInputOk or one
// of the other results; `run->entries` is then empty.
GalleryInputResult read_gallery_run(int argc, const char* const* argv, GalleryRun* run);

// The page of a command file: beside it, named after it with its last extension replaced
// ("runs/cmds.txt" gives "runs/cmds.gallery.html"; "cmds" gives "cmds.gallery.html"), so
// that the pages of two command files never replace each other.
std::string command_file_page_path(const std::string& command_file);

// `file_path` as seen from the directory that holds `page_path` (both relative to the
// working directory or absolute), with "/" separators: what the page links to.
std::string page_relative_path(const std::string& page_path, const std::string& file_path);

// Whether kelvora draws the same picture for both entries: the same image path and
// output code, the same voxel (the truncated position) and the same circle radius. Such
// entries share their picture rightly, whatever their exact numbers.
bool same_picture(const Entry& a, const Entry& b);
