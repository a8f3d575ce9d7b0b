/*
 * Converts the record to and from its 423-byte image and merges images field by field. Visitors
 * run over the one field list write, read or measure each field in turn. Decoding encodes the
 * record first, so bytes beyond the input keep their values.
 */
#include "config/configrec.h"

namespace tkcfg {

namespace {

// Walks the fields in file order, so one list serves both directions and
// the layout cannot drift between them.
template <typename Visit>
void for_each_field(configrec& r, Visit&& visit) {
  for_each_named_field(r,
                       [&](const char*, auto& field, bool) { visit(field); });
}

struct Writer {
  char* out;
  size_t pos = 0;
  template <typename Int>
  void put_int(Int v) {
    // Unsigned shifts keep negative values well defined: an int16_t of -2 goes out as FE, then FF.
    auto u = static_cast<std::make_unsigned_t<Int>>(v);
    for (size_t i = 0; i < sizeof(Int); ++i)
      out[pos++] = static_cast<char>((u >> (8 * i)) & 0xFFu);
  }
  void operator()(int16_t& v) { put_int(v); }
  void operator()(int32_t& v) { put_int(v); }
  template <size_t N>
  void operator()(char (&text)[N]) {
    std::memcpy(out + pos, text, N);
    pos += N;
  }
};

struct Reader {
  const char* in;
  size_t pos = 0;
  template <typename Int>
  Int get_int() {
    std::make_unsigned_t<Int> u = 0;
    // Plain char may be signed; without the unsigned char cast, 0xFE could smear ones over the
    // higher bits.
    for (size_t i = 0; i < sizeof(Int); ++i)
      u = static_cast<decltype(u)>(
          u | (static_cast<decltype(u)>(static_cast<unsigned char>(in[pos++]))
               << (8 * i)));
    return static_cast<Int>(u);
  }
  void operator()(int16_t& v) { v = get_int<int16_t>(); }
  void operator()(int32_t& v) { v = get_int<int32_t>(); }
  template <size_t N>
  void operator()(char (&text)[N]) {
    std::memcpy(text, in + pos, N);
    pos += N;
  }
};

// The width of each field, in file order.
struct Widths {
  // The record's 21 fields must fit here.
  size_t list[32];
  size_t count = 0;
  template <typename Field>
  void operator()(Field& f) {
    list[count++] = sizeof f;
  }
};

}  // namespace

void merge_changed_fields(const RecordImage& start, const RecordImage& mine,
                          RecordImage* now) {
  configrec layout{};
  Widths w;
  for_each_field(layout, w);
  size_t offset = 0;
  for (size_t i = 0; i < w.count; ++i) {
    const size_t n = w.list[i];
    // Bytes after a text's NUL count as a difference too.
    if (std::memcmp(start.data() + offset, mine.data() + offset, n) != 0)
      std::memcpy(now->data() + offset, mine.data() + offset, n);
    offset += n;
  }
}

RecordImage encode_record(const configrec& rec) {
  RecordImage image{};
  // The visitors take non-const references, so they walk a copy.
  configrec copy = rec;
  Writer w{image.data()};
  for_each_field(copy, w);
  return image;
}

void decode_record_prefix(configrec* rec, const char* bytes, size_t n) {
  RecordImage image = encode_record(*rec);
  // With n = 16 only the eight leading int16_t fields change; a prefix may also end inside a
  // field.
  std::memcpy(image.data(), bytes, n < image.size() ? n : image.size());
  Reader r{image.data()};
  for_each_field(*rec, r);
}

}  // namespace tkcfg
