#include "coords/position_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "input/c_numbers.h"

namespace {

// The number `text` holds (blanks and quotes around it allowed), in the "C" notation
// whatever the locale; false when it holds anything else.
bool whole_number(const std::string& text, double* value) {
  const char* start = text.c_str();
  const char* end = start;
  *value = parse_double(start, &end);
  if (end == start) return false;
  while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '"') ++end;
  return *end == '\0';
}

std::string trimmed(std::string text) {
  const char* blanks = " \t\r\"'";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t at = line.find(separator, start);
    fields.push_back(trimmed(line.substr(start, at == std::string::npos ? std::string::npos : at - start)));
    if (at == std::string::npos) return fields;
    start = at + 1;
  }
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The lines of `text`, without their line ends and a leading byte-order mark.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool blank_or_comment(const std::string& line) {
  const std::string kept = trimmed(line);
  return kept.empty() || kept[0] == '#';
}

// A whitespace list: three numbers make a position, a fourth its scale.
void read_list(const std::vector<std::string>& lines, PositionTable* table) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (blank_or_comment(lines[i])) continue;
    std::istringstream words(lines[i]);
    double numbers[4];
    int count = 0;
    for (std::string word; count < 4 && words >> word && whole_number(word, &numbers[count]);) ++count;
    if (count < 3) {
      ++table->skipped;
      continue;
    }
    Position p;
    p.line = static_cast<int64_t>(i) + 1;
    for (int a = 0; a < 3; ++a) p.xyz[a] = numbers[a];
    p.has_scale = count == 4;
    p.scale = count == 4 ? numbers[3] : 0.0;
    table->positions.push_back(p);
  }
}

}  // namespace

TableRead read_positions(const std::string& text, PositionTable* table) {
  *table = PositionTable();
  const std::vector<std::string> lines = lines_of(text);
  size_t first = 0;
  while (first < lines.size() && blank_or_comment(lines[first])) ++first;
  if (first == lines.size()) return TableRead::kRead;
  const std::string& head = lines[first];
  const char separator = head.find('\t') != std::string::npos ? '\t' : (head.find(',') != std::string::npos ? ',' : ' ');
  std::vector<std::string> names = split(head, separator);
  double number = 0.0;
  // A first line that begins with a number is data: a list, or a table without a header,
  // whose columns are then taken as x, y, z and scale.
  if (separator == ' ' || names.empty() || whole_number(names[0], &number)) {
    if (separator == ' ') {
      read_list(lines, table);
      return TableRead::kRead;
    }
    names = {"x", "y", "z", "scale"};
    --first;
  }
  table->table = true;
  int column[4] = {-1, -1, -1, -1};  // x, y, z, scale
  const char* wanted[4] = {"x", "y", "z", "scale"};
  for (size_t c = 0; c < names.size(); ++c) {
    for (int k = 0; k < 4; ++k) {
      if (column[k] < 0 && lower(names[c]) == wanted[k]) column[k] = static_cast<int>(c);
    }
  }
  if (column[0] < 0 || column[1] < 0 || column[2] < 0) {
    table->problem = "no x, y and z columns; its columns are:";
    for (size_t c = 0; c < names.size(); ++c) table->problem += (c == 0 ? " \"" : ", \"") + names[c] + "\"";
    return TableRead::kNoColumns;
  }
  for (size_t i = first + 1; i < lines.size(); ++i) {
    if (blank_or_comment(lines[i])) continue;
    const std::vector<std::string> fields = split(lines[i], separator);
    Position p;
    p.line = static_cast<int64_t>(i) + 1;
    bool complete = true;
    for (int a = 0; a < 3; ++a) {
      complete = complete && static_cast<size_t>(column[a]) < fields.size() &&
                 whole_number(fields[static_cast<size_t>(column[a])], &p.xyz[a]);
    }
    if (!complete) {
      ++table->skipped;
      continue;
    }
    p.has_scale = column[3] >= 0 && static_cast<size_t>(column[3]) < fields.size() &&
                  whole_number(fields[static_cast<size_t>(column[3])], &p.scale);
    table->positions.push_back(p);
  }
  return TableRead::kRead;
}

TableRead read_position_table(const std::string& path, PositionTable* table) {
  *table = PositionTable();
  const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  struct stat status;
  if (error == 0 && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) error = EISDIR;
  std::string text;
  char chunk[65536];
  ssize_t got = 0;
  while (error == 0 && (got = read(fd, chunk, sizeof chunk)) != 0) {
    if (got < 0 && errno != EINTR) error = errno;
    if (got > 0) text.append(chunk, static_cast<size_t>(got));
  }
  if (fd > STDIN_FILENO) close(fd);
  if (error != 0) {
    table->problem = std::strerror(error);
    return TableRead::kCannotOpen;
  }
  return read_positions(text, table);
}
