#include "app/gif_image.h"

#include "app/layout.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>

namespace dat {
namespace {

constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 1 << kMaxCodeBits;

constexpr unsigned kExtensionIntroducer = 0x21;
constexpr unsigned kImageSeparator = 0x2C;
constexpr unsigned kTrailer = 0x3B;
constexpr unsigned kGraphicControlLabel = 0xF9;

constexpr const char* kTruncated = "the GIF data ends early";

// Reads the data front to back; every read checks the bytes left first.
class ByteReader {
 public:
  explicit ByteReader(std::span<const unsigned char> data) : data_(data) {}

  bool Byte(unsigned& value) {
    if (position_ >= data_.size()) return false;
    value = data_[position_++];
    return true;
  }

  // A little-endian 16-bit value.
  bool Word(unsigned& value) {
    unsigned low = 0;
    unsigned high = 0;
    if (!Byte(low) || !Byte(high)) return false;
    value = low | high << 8;
    return true;
  }

  bool Bytes(std::size_t count, std::span<const unsigned char>& bytes) {
    if (data_.size() - position_ < count) return false;
    bytes = data_.subspan(position_, count);
    position_ += count;
    return true;
  }

 private:
  std::span<const unsigned char> data_;
  std::size_t position_ = 0;
};

// A chain of data sub-blocks up to its zero-length terminator. Appends the data to `out` when
// given.
bool ReadSubBlocks(ByteReader& in, std::vector<unsigned char>* out) {
  for (;;) {
    unsigned length = 0;
    std::span<const unsigned char> block;
    if (!in.Byte(length)) return false;
    if (length == 0) return true;
    if (!in.Bytes(length, block)) return false;
    if (out != nullptr) out->insert(out->end(), block.begin(), block.end());
  }
}

struct ColourTable {
  std::array<std::uint32_t, 256> colours{};
  std::size_t size = 0;  // 0: no table
};

// A colour table of 2 << (flags & 7) entries of red, green, blue.
bool ReadColourTable(ByteReader& in, unsigned flags, ColourTable& table) {
  table.size = std::size_t{2} << (flags & 7);
  std::span<const unsigned char> rgb;
  if (!in.Bytes(table.size * 3, rgb)) return false;
  for (std::size_t i = 0; i < table.size; ++i) {
    table.colours[i] = 0xFF000000u | std::uint32_t{rgb[3 * i]} << 16 |
                       std::uint32_t{rgb[3 * i + 1]} << 8 | std::uint32_t{rgb[3 * i + 2]};
  }
  return true;
}

// Variable-width codes packed least significant bit first.
class CodeReader {
 public:
  explicit CodeReader(std::span<const unsigned char> data) : data_(data) {}

  bool Read(int bits, int& code) {
    while (buffered_ < bits) {
      if (position_ >= data_.size()) return false;
      buffer_ |= std::uint32_t{data_[position_++]} << buffered_;
      buffered_ += 8;
    }
    code = static_cast<int>(buffer_ & ((1u << bits) - 1));
    buffer_ >>= bits;
    buffered_ -= bits;
    return true;
  }

 private:
  std::span<const unsigned char> data_;
  std::size_t position_ = 0;
  std::uint32_t buffer_ = 0;
  int buffered_ = 0;
};

// The string table: every entry is an earlier entry (its prefix) plus one index.
struct StringTable {
  std::array<std::uint16_t, kTableSize> prefix{};
  std::array<std::uint16_t, kTableSize> length{};
  std::array<unsigned char, kTableSize> last{};
  std::array<unsigned char, kTableSize> first{};

  // A table of the single indices below `clear`.
  explicit StringTable(int clear) {
    for (int code = 0; code < clear; ++code) {
      length[code] = 1;
      last[code] = static_cast<unsigned char>(code);
      first[code] = static_cast<unsigned char>(code);
    }
  }

  // Adds entry `next`: the previous code's string plus the first index of `code`'s string; a code
  // naming the entry being added starts, like it, with the previous string.
  void Add(int next, int previous, int code) {
    const int head = code < next ? first[code] : first[previous];
    prefix[next] = static_cast<std::uint16_t>(previous);
    length[next] = static_cast<std::uint16_t>(length[previous] + 1);
    last[next] = static_cast<unsigned char>(head);
    first[next] = first[previous];
  }

  // Writes `code`'s string into `out` from `at` on, back to front; what lies past the end of
  // `out` is dropped. Returns how many indices it wrote.
  std::size_t Write(int code, std::span<unsigned char> out, std::size_t at) const {
    const std::size_t size = length[code];
    const std::size_t room = out.size() - at;
    int entry = code;
    for (std::size_t k = size; k-- > 0;) {
      if (k < room) out[at + k] = last[entry];
      entry = prefix[entry];
    }
    return std::min(size, room);
  }
};

// Whether `code` may come next: after a clear code only a single index; otherwise an entry of
// the table or the one being added (`next`, while the table has room for it).
bool Known(int code, int previous, int clear, int next) {
  if (previous < 0) return code < clear;
  return code < next || (code == next && next < kTableSize);
}

// Decodes LZW data into exactly out.size() colour indices. Returns the reason on failure.
const char* DecodeLzw(std::span<const unsigned char> data, int min_code_size,
                      std::span<unsigned char> out) {
  const int clear = 1 << min_code_size;
  const int end = clear + 1;
  const auto table = std::make_unique<StringTable>(clear);
  CodeReader codes(data);
  int next = end + 1;
  int bits = min_code_size + 1;
  int previous = -1;  // none right after a clear code
  std::size_t written = 0;
  while (written < out.size()) {
    int code = 0;
    if (!codes.Read(bits, code)) return "the image data ends before its last pixel";
    if (code == clear) {
      next = end + 1;
      bits = min_code_size + 1;
      previous = -1;
      continue;
    }
    if (code == end) return "the image data ends before its last pixel";
    if (!Known(code, previous, clear, next)) {
      return "the image data holds an LZW code that is not in the table";
    }
    // A full table takes no more entries until the next clear code.
    if (previous >= 0 && next < kTableSize) {
      table->Add(next, previous, code);
      ++next;
      if (next == 1 << bits && bits < kMaxCodeBits) ++bits;
    }
    written += table->Write(code, out, written);
    previous = code;
  }
  return nullptr;
}

// The image row that the n-th stored row of an interlaced image holds.
std::vector<std::size_t> InterlacedRows(std::size_t height) {
  std::vector<std::size_t> rows;
  rows.reserve(height);
  constexpr std::array<std::pair<std::size_t, std::size_t>, 4> kPasses{
      {{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
  for (const auto& [start, step] : kPasses) {
    for (std::size_t y = start; y < height; y += step) rows.push_back(y);
  }
  return rows;
}

// The logical screen: its size and its (global) colour table.
struct Screen {
  unsigned width = 0;
  unsigned height = 0;
  ColourTable colours;
};

// The signature and the logical screen. Returns the reason on failure.
const char* ReadScreen(ByteReader& in, Screen& screen) {
  std::span<const unsigned char> signature;
  if (!in.Bytes(6, signature)) return kTruncated;
  const std::string_view text(reinterpret_cast<const char*>(signature.data()), signature.size());
  if (text != "GIF87a" && text != "GIF89a") return "the data is not a GIF file";

  unsigned flags = 0;
  unsigned ignored = 0;
  if (!in.Word(screen.width) || !in.Word(screen.height) || !in.Byte(flags) || !in.Byte(ignored) ||
      !in.Byte(ignored)) {
    return kTruncated;
  }
  if (screen.width == 0 || screen.height == 0) return "the GIF's logical screen is empty";
  if (std::size_t{screen.width} * screen.height > kMaxGifPixels) return "the GIF is too large";
  if ((flags & 0x80) != 0 && !ReadColourTable(in, flags, screen.colours)) return kTruncated;
  return nullptr;
}

// The blocks before the first image, up to its separator: the transparent index of a graphic
// control extension among them goes to `transparent` (-1: none). Returns the reason on failure.
const char* SkipToImage(ByteReader& in, int& transparent) {
  for (;;) {
    unsigned introducer = 0;
    if (!in.Byte(introducer)) return kTruncated;
    if (introducer == kImageSeparator) return nullptr;
    if (introducer == kTrailer) return "the GIF holds no image";
    if (introducer != kExtensionIntroducer) return "the GIF holds a block of unknown kind";
    unsigned label = 0;
    if (!in.Byte(label)) return kTruncated;
    if (label == kGraphicControlLabel) {
      unsigned size = 0;
      std::span<const unsigned char> body;
      if (!in.Byte(size) || !in.Bytes(size, body)) return kTruncated;
      if (size < 4) return "the GIF's graphic control extension is too short";
      transparent = (body[0] & 0x01) != 0 ? static_cast<int>(body[3]) : -1;
    }
    if (!ReadSubBlocks(in, nullptr)) return kTruncated;
  }
}

// The first image: where it lies on the screen, its colour table and its LZW data.
struct ImageBlock {
  unsigned left = 0;
  unsigned top = 0;
  unsigned width = 0;
  unsigned height = 0;
  bool interlaced = false;
  ColourTable table;  // its own (local) colour table, or else the screen's
  unsigned min_code_size = 0;
  std::vector<unsigned char> packed;
};

// The image after its separator, its colours from `global` when it has no table of its own.
// Returns the reason on failure.
const char* ReadImage(ByteReader& in, const ColourTable& global, ImageBlock& image) {
  unsigned flags = 0;
  if (!in.Word(image.left) || !in.Word(image.top) || !in.Word(image.width) ||
      !in.Word(image.height) || !in.Byte(flags)) {
    return kTruncated;
  }
  if (image.width == 0 || image.height == 0) return "the GIF's image is empty";
  if (std::size_t{image.width} * image.height > kMaxGifPixels) return "the GIF's image is too large";
  image.interlaced = (flags & 0x40) != 0;
  ColourTable local;
  if ((flags & 0x80) != 0 && !ReadColourTable(in, flags, local)) return kTruncated;
  image.table = local.size != 0 ? local : global;
  if (image.table.size == 0) return "the GIF's image has no colour table";

  if (!in.Byte(image.min_code_size)) return kTruncated;
  if (image.min_code_size < 2 || image.min_code_size > 8) {
    return "the GIF's image has an unusable LZW code size";
  }
  if (!ReadSubBlocks(in, &image.packed)) return kTruncated;
  return nullptr;
}

// Lays the image's colour indices on the screen's pixels, in their colours (0 for the
// transparent index and the screen around the image); what lies past the screen is dropped.
void Place(const Screen& screen, const ImageBlock& block, const std::vector<unsigned char>& indices,
           int transparent, GifImage& image) {
  image.width = static_cast<int>(screen.width);
  image.height = static_cast<int>(screen.height);
  image.pixels.assign(std::size_t{screen.width} * screen.height, 0);
  std::vector<std::size_t> rows;
  if (block.interlaced) rows = InterlacedRows(block.height);
  for (std::size_t stored = 0; stored < block.height; ++stored) {
    const std::size_t y = block.top + (rows.empty() ? stored : rows[stored]);
    if (y >= screen.height) continue;
    const unsigned char* source = indices.data() + stored * block.width;
    std::uint32_t* target = image.pixels.data() + y * screen.width;
    for (std::size_t x = 0; x < block.width && block.left + x < screen.width; ++x) {
      const int index = source[x];
      target[block.left + x] = index == transparent ? 0 : block.table.colours[index];
    }
  }
}

const char* Decode(std::span<const unsigned char> data, GifImage& image) {
  ByteReader in(data);
  Screen screen;
  int transparent = -1;
  ImageBlock block;
  if (const char* reason = ReadScreen(in, screen)) return reason;
  if (const char* reason = SkipToImage(in, transparent)) return reason;
  if (const char* reason = ReadImage(in, screen.colours, block)) return reason;

  std::vector<unsigned char> indices(std::size_t{block.width} * block.height);
  const int min_code_size = static_cast<int>(block.min_code_size);
  if (const char* reason = DecodeLzw(block.packed, min_code_size, indices)) return reason;
  for (const unsigned char index : indices) {
    if (index >= block.table.size) return "the GIF's image uses a colour outside its colour table";
  }
  Place(screen, block, indices, transparent, image);
  return nullptr;
}

}  // namespace

Expected<GifImage, std::string> DecodeGif(std::span<const unsigned char> data) {
  GifImage decoded;
  if (const char* reason = Decode(data, decoded)) return Unexpected(std::string(reason));
  return decoded;
}

std::vector<std::uint32_t> OnBackground(const GifImage& image, std::uint32_t background) {
  std::vector<std::uint32_t> pixels;
  pixels.reserve(image.pixels.size());
  for (const std::uint32_t argb : image.pixels) {
    pixels.push_back((argb >> 24) == 0 ? (background & 0x00FFFFFFu) : (argb & 0x00FFFFFFu));
  }
  return pixels;
}

namespace {

// Which source pixels an output pixel covers along one side, and how much of each: the side's
// `from` pixels are spread over `to`, in units where a source pixel is `to` long and an output
// pixel `from` long (so each output pixel's weights add up to `from`).
struct Share {
  int source;
  int weight;
};
std::vector<std::vector<Share>> SharesAlong(int from, int to) {
  std::vector<std::vector<Share>> shares(static_cast<std::size_t>(to));
  for (int out = 0; out < to; ++out) {
    const long long begin = static_cast<long long>(out) * from;
    const long long end = begin + from;
    for (long long source = begin / to; source * to < end; ++source) {
      const long long overlap = std::min(end, (source + 1) * to) - std::max(begin, source * to);
      if (overlap > 0) {
        shares[out].push_back({static_cast<int>(source), static_cast<int>(overlap)});
      }
    }
  }
  return shares;
}

}  // namespace

Picture ScaledOnBackground(const GifImage& image, std::uint32_t background, int dpi) {
  Picture picture;
  if (image.width <= 0 || image.height <= 0) return picture;
  const std::vector<std::uint32_t> pixels = OnBackground(image, background);
  picture.width = std::max(1, ScaledPixels(image.width, dpi));
  picture.height = std::max(1, ScaledPixels(image.height, dpi));
  const auto columns = SharesAlong(image.width, picture.width);
  const auto rows = SharesAlong(image.height, picture.height);
  const long long total = static_cast<long long>(image.width) * image.height;
  picture.pixels.reserve(static_cast<std::size_t>(picture.width) * picture.height);
  for (const std::vector<Share>& row : rows) {
    for (const std::vector<Share>& column : columns) {
      long long sums[3] = {0, 0, 0};
      for (const Share& y : row) {
        const std::uint32_t* line =
            pixels.data() + static_cast<std::size_t>(y.source) * image.width;
        for (const Share& x : column) {
          const long long weight = static_cast<long long>(y.weight) * x.weight;
          const std::uint32_t rgb = line[x.source];
          sums[0] += weight * ((rgb >> 16) & 0xFF);
          sums[1] += weight * ((rgb >> 8) & 0xFF);
          sums[2] += weight * (rgb & 0xFF);
        }
      }
      std::uint32_t rgb = 0;
      for (const long long sum : sums) {
        rgb = (rgb << 8) | static_cast<std::uint32_t>((sum + total / 2) / total);
      }
      picture.pixels.push_back(rgb);
    }
  }
  return picture;
}


}  // namespace dat
