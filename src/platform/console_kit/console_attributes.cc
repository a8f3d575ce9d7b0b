#include "platform/console_kit/console_attributes.h"

#include <cstddef>

namespace tkcfg {
namespace {

constexpr char kEsc = 0x1B;

// ANSI numbers colours red = 1, green = 2, blue = 4; the console the other
// way round.
uint16_t console_colour(int ansi) {
  uint16_t a = 0;
  if (ansi & 1) a |= attr::kRed;
  if (ansi & 2) a |= attr::kGreen;
  if (ansi & 4) a |= attr::kBlue;
  return a;
}

uint16_t apply_parameter(int p, uint16_t plain, uint16_t a) {
  if (p == 0) return plain;
  if (p == 1) return static_cast<uint16_t>(a | attr::kBright);
  if (p == 22) return static_cast<uint16_t>(a & ~attr::kBright);
  const uint16_t keep_fg = static_cast<uint16_t>(a & ~0x7);
  const uint16_t keep_bg = static_cast<uint16_t>(a & ~attr::kBackground);
  if (p >= 30 && p <= 37) return keep_fg | console_colour(p - 30);
  if (p == 39) return keep_fg | (plain & 0x7);
  if (p >= 40 && p <= 47) {
    return keep_bg | static_cast<uint16_t>(console_colour(p - 40) << 4);
  }
  if (p == 49) return keep_bg | (plain & attr::kBackground);
  if (p >= 90 && p <= 97) {
    return static_cast<uint16_t>((a & ~attr::kForeground) |
                                 console_colour(p - 90) | attr::kBright);
  }
  return a;  // underline, blink and the rest: the console has no such thing
}

// Applies the parameters of one "ESC [ ... m"; an empty list is a reset.
uint16_t apply_sgr(std::string_view params, uint16_t plain, uint16_t a) {
  int p = 0;
  for (size_t i = 0; i <= params.size(); ++i) {
    if (i == params.size() || params[i] == ';') {
      a = apply_parameter(p, plain, a);
      p = 0;
    } else if (p < 1000) {
      p = p * 10 + (params[i] - '0');
    }
  }
  return a;
}

}  // namespace

uint16_t colour_attributes(uint8_t colour, uint16_t plain) {
  if (colour == 0 || colour > attr::kForeground) return plain;
  return static_cast<uint16_t>((plain & ~attr::kForeground) | colour);
}

std::vector<OutputRun> split_colours(std::string_view bytes, uint16_t plain,
                                     uint16_t* current) {
  std::vector<OutputRun> runs;
  size_t start = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != kEsc) {
      ++i;
      continue;
    }
    if (i > start) runs.push_back({bytes.substr(start, i - start), *current});
    // ESC [ parameters (digits, ';') and a final byte.
    size_t j = i + 1;
    if (j < bytes.size() && bytes[j] == '[') {
      ++j;
      while (j < bytes.size() &&
             ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
        ++j;
      }
      if (j < bytes.size()) {
        if (bytes[j] == 'm') {
          *current = apply_sgr(bytes.substr(i + 2, j - i - 2), plain, *current);
        }
        ++j;
      }
    } else if (j < bytes.size()) {
      ++j;  // a two-byte escape
    }
    start = i = j;
  }
  if (i > start) runs.push_back({bytes.substr(start, i - start), *current});
  return runs;
}

}  // namespace tkcfg
