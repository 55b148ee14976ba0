#include "rle_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <queue>
#include <utility>

namespace {

constexpr int kLitLenSymbols = 286;
constexpr int kEndOfBlock = 256;
constexpr int kMaxCodeBits = 15;
constexpr int kMaxLengthCodeBits = 7;
constexpr size_t kMinRun = 3;
constexpr size_t kMaxRun = 258;
// Tokens below 256 are literals; 256 + n is a run of n (3 to 258) at distance 1.
constexpr uint16_t kRunToken = 256;
constexpr uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// For each match length: its symbol (257 to 285), the count and the value of its extra bits.
struct LengthCode {
  uint16_t symbol[kMaxRun + 1];
  uint8_t extra_bits[kMaxRun + 1];
  uint8_t extra[kMaxRun + 1];
  LengthCode() {
    static constexpr uint16_t base[28] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,
                                          27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
    static constexpr uint8_t bits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                         2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
    for (int i = 0; i < 28; ++i) {
      for (int n = base[i]; n < base[i] + (1 << bits[i]) && n < static_cast<int>(kMaxRun); ++n) {
        symbol[n] = static_cast<uint16_t>(257 + i);
        extra_bits[n] = bits[i];
        extra[n] = static_cast<uint8_t>(n - base[i]);
      }
    }
    symbol[kMaxRun] = 285;
    extra_bits[kMaxRun] = 0;
    extra[kMaxRun] = 0;
  }
};
const LengthCode kLengths;

// Huffman code lengths of at most `limit` bits for the `n` frequencies; when the tree is
// too deep the frequencies are flattened (halved, kept above zero) until it fits.
void code_lengths(const uint32_t* frequencies, int n, int limit, uint8_t* lengths) {
  std::vector<uint64_t> weight(frequencies, frequencies + n);
  std::vector<int> parent;
  for (;;) {
    std::fill(lengths, lengths + n, 0);
    using Item = std::pair<uint64_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    parent.assign(static_cast<size_t>(n), -1);
    for (int s = 0; s < n; ++s) {
      if (weight[static_cast<size_t>(s)] > 0) heap.push({weight[static_cast<size_t>(s)], s});
    }
    if (heap.size() < 2) {
      if (!heap.empty()) lengths[heap.top().second] = 1;
      return;
    }
    while (heap.size() > 1) {
      const Item a = heap.top();
      heap.pop();
      const Item b = heap.top();
      heap.pop();
      const int node = static_cast<int>(parent.size());
      parent.push_back(-1);
      parent[static_cast<size_t>(a.second)] = node;
      parent[static_cast<size_t>(b.second)] = node;
      heap.push({a.first + b.first, node});
    }
    // Parents come after their children, so depths go from the root down.
    std::vector<int> depth(parent.size(), 0);
    for (size_t i = parent.size(); i-- > 0;) {
      if (parent[i] >= 0) depth[i] = depth[static_cast<size_t>(parent[i])] + 1;
    }
    int deepest = 0;
    for (int s = 0; s < n; ++s) {
      if (weight[static_cast<size_t>(s)] > 0) {
        lengths[s] = static_cast<uint8_t>(std::min(depth[static_cast<size_t>(s)], 255));
        deepest = std::max(deepest, depth[static_cast<size_t>(s)]);
      }
    }
    if (deepest <= limit) return;
    for (uint64_t& w : weight) w = w == 0 ? 0 : (w + 1) / 2;
  }
}

// Canonical codes, bit-reversed for deflate's least-significant-bit-first order.
void canonical_codes(const uint8_t* lengths, int n, uint16_t* codes) {
  int count[kMaxCodeBits + 1] = {};
  for (int s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;
  int next[kMaxCodeBits + 2] = {};
  for (int bits = 1, code = 0; bits <= kMaxCodeBits; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  for (int s = 0; s < n; ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    int code = next[len]++;
    int reversed = 0;
    for (int b = 0; b < len; ++b, code >>= 1) reversed = (reversed << 1) | (code & 1);
    codes[s] = static_cast<uint16_t>(reversed);
  }
}

// Stores eight bytes after every code and keeps the few bits short of a byte, so writing
// takes no branch (as libdeflate does); `at` needs 8 bytes of room past the stream.
struct BitWriter {
  uint8_t* at;
  uint64_t bits = 0;
  unsigned count = 0;
  void put(uint32_t value, unsigned n) {
    bits |= static_cast<uint64_t>(value) << count;
    count += n;
    std::memcpy(at, &bits, 8);  // little-endian machines only, as this bench is run
    at += count >> 3;
    bits >>= count & ~7u;
    count &= 7;
  }
  void finish() {
    if (count > 0) *at++ = static_cast<uint8_t>(bits);
    count = 0;
  }
};

// How many bytes from in[i] on (before `end`) equal `b`, eight at a time while it can.
size_t run_length(const uint8_t* in, size_t i, size_t end, uint8_t b) {
  const uint64_t pattern = 0x0101010101010101ull * b;
  size_t run = 0;
  for (; i + run + 8 <= end; run += 8) {
    uint64_t word;
    std::memcpy(&word, in + i + run, 8);
    const uint64_t differ = word ^ pattern;
    if (differ != 0) return run + static_cast<size_t>(__builtin_ctzll(differ)) / 8;
  }
  while (i + run < end && in[i + run] == b) ++run;
  return run;
}

// Literals and runs of the bytes [start, end), whose byte before (if any) is in[start - 1],
// into `tokens` (grown to one per byte, never shrunk); gives their count.
size_t tokenize(const uint8_t* in, size_t start, size_t end, std::vector<uint16_t>* tokens) {
  if (tokens->size() < end - start) tokens->resize(end - start);
  uint16_t* t = tokens->data();
  size_t i = start;
  if (i == 0 && i < end) *t++ = in[i++];
  while (i < end) {
    const uint8_t b = in[i - 1];
    size_t run = run_length(in, i, end, b);
    if (run == 0) {
      *t++ = in[i++];
      continue;
    }
    i += run;
    for (; run >= kMaxRun; run -= kMaxRun) *t++ = static_cast<uint16_t>(kRunToken + kMaxRun);
    if (run >= kMinRun) {
      *t++ = static_cast<uint16_t>(kRunToken + run);
    } else {
      for (; run > 0; --run) *t++ = b;
    }
  }
  return static_cast<size_t>(t - tokens->data());
}

void write_block(const uint16_t* tokens, size_t count, bool last, BitWriter* out) {
  uint32_t frequency[kLitLenSymbols] = {};
  for (size_t k = 0; k < count; ++k) {
    const uint16_t t = tokens[k];
    ++frequency[t < kRunToken ? t : kLengths.symbol[t - kRunToken]];
  }
  frequency[kEndOfBlock] = 1;
  if (std::count_if(frequency, frequency + kLitLenSymbols, [](uint32_t f) { return f > 0; }) < 2) frequency[0] = 1;
  uint8_t length[kLitLenSymbols];
  uint16_t code[kLitLenSymbols] = {};
  code_lengths(frequency, kLitLenSymbols, kMaxCodeBits, length);
  canonical_codes(length, kLitLenSymbols, code);

  // The code lengths, then two one-bit distance codes (only the first is used).
  int litlens = kLitLenSymbols;
  while (litlens > 257 && length[litlens - 1] == 0) --litlens;
  uint8_t sequence[kLitLenSymbols + 2];
  std::memcpy(sequence, length, static_cast<size_t>(litlens));
  sequence[litlens] = 1;
  sequence[litlens + 1] = 1;
  const int sequence_size = litlens + 2;
  uint32_t length_frequency[19] = {};
  for (int k = 0; k < sequence_size; ++k) ++length_frequency[sequence[k]];
  uint8_t length_length[19];
  uint16_t length_code[19] = {};
  code_lengths(length_frequency, 19, kMaxLengthCodeBits, length_length);
  canonical_codes(length_length, 19, length_code);
  int order_used = 19;
  while (order_used > 4 && length_length[kLengthOrder[order_used - 1]] == 0) --order_used;

  out->put(last ? 1u : 0u, 1);
  out->put(2, 2);  // dynamic Huffman codes
  out->put(static_cast<uint32_t>(litlens - 257), 5);
  out->put(1, 5);  // two distance codes
  out->put(static_cast<uint32_t>(order_used - 4), 4);
  for (int k = 0; k < order_used; ++k) out->put(length_length[kLengthOrder[k]], 3);
  for (int k = 0; k < sequence_size; ++k) out->put(length_code[sequence[k]], length_length[sequence[k]]);

  for (size_t k = 0; k < count; ++k) {
    const uint16_t t = tokens[k];
    if (t < kRunToken) {
      out->put(code[t], length[t]);
      continue;
    }
    const int n = t - kRunToken;
    const int s = kLengths.symbol[n];
    out->put(code[s] | (static_cast<uint32_t>(kLengths.extra[n]) << length[s]), length[s] + kLengths.extra_bits[n]);
    out->put(0, 1);  // distance 1
  }
  out->put(code[kEndOfBlock], length[kEndOfBlock]);
}

}  // namespace

size_t rle_zlib_bound(size_t size, size_t block_bytes) {
  const size_t blocks = block_bytes == 0 ? 1 : size / block_bytes + 1;
  // Literals take at most 15 bits, each block's header well under 400 bytes; the bit
  // writer may store up to 4 bytes past its last.
  return 2 + 2 * size + 400 * blocks + 4 + 8;
}

size_t rle_zlib_compress(const uint8_t* in, size_t size, size_t block_bytes, uint8_t* out,
                         std::vector<uint16_t>* tokens) {
  if (block_bytes == 0) block_bytes = size + 1;
  out[0] = 0x78;  // deflate, 32 KiB window
  out[1] = 0x01;  // fastest, a multiple of 31 with the byte before
  BitWriter bits{out + 2};
  size_t start = 0;
  do {
    const size_t end = std::min(size, start + block_bytes);
    const size_t count = tokenize(in, start, end, tokens);
    write_block(tokens->data(), count, end == size, &bits);
    start = end;
  } while (start < size);
  bits.finish();
  const uint32_t adler = libdeflate_adler32(1, in, size);
  const uint8_t tail[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                           static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
  std::memcpy(bits.at, tail, 4);
  return static_cast<size_t>(bits.at + 4 - out);
}
