#include "input/feature_lines.h"

#include "input/c_numbers.h"
#include "input/line_pieces.h"
#include "kelvora/text_file.h"

void read_feature_pieces(FILE* file, FeatureTable* features, LineScan* scan) {
  Feature record;
  char piece[kTextPieceLength + 1];
  for (;;) {
    const int32_t length = read_line_piece(file, piece, kTextPieceLength);
    if (length == 0) break;
    piece[length] = '\0';
    float numbers[4];
    const bool taken = scan_feature_line(piece, numbers) == 4;
    if (scan != nullptr) {
      const bool ends_line = piece[length - 1] == '\n';
      scan->piece(piece, static_cast<size_t>(ends_line ? length - 1 : length), ends_line, taken);
    }
    if (!taken) continue;
    record.x = numbers[0];
    record.y = numbers[1];
    record.z = numbers[2];
    record.scale = numbers[3];
    record.info = 0;
    features->append(record);
  }
}
