// compound_probe: prints what the engine's Office readers see in a file, for
// the tests that compare it with an independent reader. Values are printed
// as "key=value" lines; texts as hex of their UTF-8 bytes (key ending in
// "_hex"), so any byte survives.
//
//   compound_probe list FILE            result, then "stream<TAB>path<TAB>size<TAB>sha256"
//   compound_probe stat FILE PATH [SEEK [COUNT]]  fail, size, bytes read, position
//   compound_probe read FILE PATH       the stream's bytes on standard output
//   compound_probe summary FILE         OfficeDoc::Open and both property records
//   compound_probe word FILE            WordDoc::Open, text, associated strings
//   compound_probe ppt FILE             PPTDoc::Open and slide text
//   compound_probe mp3 FILE META TECH SIZE   Mp3ToHTML's code and page
//   compound_probe prefixes FILE STEP TEMP  every STEP-th prefix of FILE, written to
//                                       TEMP, through every reader in this process
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/extract/compound_file.h"
#include "engine/extract/mp3_converter.h"
#include "engine/extract/office_conversion.h"
#include "engine/extract/office_doc.h"
#include "engine/extract/ppt_doc.h"
#include "engine/extract/word_doc.h"

namespace {

// An incremental SHA-256: Update collects bytes into 64-byte blocks and Hex pads, finishes and
// prints the digest. Hex changes the state, so an object serves for one digest only.
class Sha256 {
 public:
  void Update(const unsigned char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      block_[used_++] = data[i];
      // Compress sets used_ back to 0, so there is room for at least one more byte whenever Update
      // returns.
      if (used_ == 64) Compress();
    }
    length_ += n;
  }
  std::string Hex() {
    // The bit count is taken before padding, because Update adds the padding bytes to length_ as
    // well.
    const uint64_t bits = length_ * 8;
    const unsigned char one = 0x80;
    Update(&one, 1);
    // Zeros run up to byte 56 to leave eight bytes for the length. A 3-byte message gets the 0x80
    // byte and 52 zeros. One that leaves 60 bytes in the block first fills that block, and the
    // zeros go on to byte 56 of the next.
    const unsigned char zero = 0;
    while (used_ != 56) Update(&zero, 1);
    // The length goes in with its highest byte first. For a 3-byte message it is 24 bits, so the
    // last byte is 0x18, and that byte completes the block and triggers the final Compress.
    for (int i = 7; i >= 0; --i) {
      const auto b = static_cast<unsigned char>(bits >> (8 * i));
      Update(&b, 1);
    }
    std::string out;
    char hex[9];
    for (const uint32_t v : h_) {
      std::snprintf(hex, sizeof hex, "%08x", v);
      out += hex;
    }
    return out;
  }

 private:
  // n must lie between 1 and 31, since 0 would make the left shift 32 bits wide, which is
  // undefined.
  static uint32_t Rot(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
  // clang-format off
  void Compress() {
    static constexpr uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t{block_[4 * i]} << 24 | uint32_t{block_[4 * i + 1]} << 16 | uint32_t{block_[4 * i + 2]} << 8 |
             block_[4 * i + 3];
    // Each further word is built from words 2, 7, 15 and 16 places earlier, so the array must be
    // filled in rising order.
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rot(w[i - 15], 7) ^ Rot(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rot(w[i - 2], 17) ^ Rot(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = h + (Rot(e, 6) ^ Rot(e, 11) ^ Rot(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t t2 = (Rot(a, 2) ^ Rot(a, 13) ^ Rot(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The variables move along from h down to a, so that each one takes its neighbour's value
      // before that is overwritten.
      h = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }
    // The sums wrap modulo 2^32, as the algorithm requires, which is why the state is unsigned.
    h_[0] += a; h_[1] += b; h_[2] += c; h_[3] += d; h_[4] += e; h_[5] += f; h_[6] += g; h_[7] += h;
    used_ = 0;
  }
  // clang-format on

  std::array<uint32_t, 8> h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<unsigned char, 64> block_{};
  size_t used_ = 0;
  uint64_t length_ = 0;
};

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9 prints as
  // e9, not as ffffffe9.
  for (const unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

void PrintText(const char* key, const std::u32string& text) {
  std::printf("%s_hex=%s\n", key, Hex(OfficeTextToUtf8(text)).c_str());
}

// Walks the directory in order: left sibling, the entry itself with its children, right sibling. A
// file that does not open still gives exit code 0, as its result line is the answer the tests
// compare.
int List(const char* path) {
  CompoundFile file(path);
  file.Open();
  std::printf("result=%d\n", static_cast<int>(file.Result()));
  if (file.Result() != CompoundResult::Ok) return 0;
  const DirectoryTree& dir = file.IO().Directory();
  // Entries already visited are skipped, so sibling or child links that form a loop in a damaged
  // file cannot make the walk recurse forever.
  std::set<uint64_t> seen;
  std::function<void(uint64_t, const std::string&)> walk = [&](uint64_t index, const std::string& prefix) {
    const DirectoryEntry* e = dir.Entry(index);
    if (!e || !e->valid || !seen.insert(index).second) return;
    walk(e->left_sibling, prefix);
    const std::string here = prefix + "/" + e->name;
    if (e->is_storage) {
      walk(e->child, here);
    } else {
      CompoundStream stream(file, here);
      Sha256 sha;
      uint64_t total = 0;
      std::vector<unsigned char> buffer(65536);
      // The printed size is the number of bytes read, not the size the directory states. If
      // reading stops early, size and digest cover the part that was delivered.
      for (uint64_t got; !stream.Fail() && (got = stream.Read(buffer.data(), buffer.size())) > 0;) {
        sha.Update(buffer.data(), got);
        total += got;
      }
      std::printf("stream\t%s\t%llu\t%s\n", here.c_str(), static_cast<unsigned long long>(total), sha.Hex().c_str());
    }
    walk(e->right_sibling, prefix);
  };
  // The walk starts at the root's child with an empty prefix, so the root's own name is not in the
  // paths: a top-level stream prints as /name.
  const DirectoryEntry* root = dir.Entry(0);
  if (root && root->valid) walk(root->child, "");
  return 0;
}

// argc and argv hold only the arguments after the stream path, so both may be absent. The results
// are printed even when the file or the stream failed to open.
int Stat(const char* path, const char* streamPath, int argc, char** argv) {
  CompoundFile file(path);
  file.Open();
  CompoundStream stream(file, streamPath);
  std::printf("result=%d\nfail=%d\nsize=%llu\n", static_cast<int>(file.Result()), stream.Fail() ? 1 : 0,
              static_cast<unsigned long long>(stream.Size()));
  // Base 0 lets the tests give offsets in decimal or as 0x hexadecimal.
  if (argc > 0) stream.Seek(std::strtoull(argv[0], nullptr, 0));
  // Without COUNT nothing is asked for, and tell then shows where the seek ended up.
  const uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 0) : 0;
  std::vector<unsigned char> buffer(count);
  // A read near the end may deliver less than count, so only the first got bytes of the buffer are
  // printed.
  const uint64_t got = stream.Read(buffer.data(), count);
  std::printf("got=%llu\ntell=%llu\nbytes=%s\n", static_cast<unsigned long long>(got),
              static_cast<unsigned long long>(stream.Tell()),
              Hex(std::string(buffer.begin(), buffer.begin() + static_cast<long>(got))).c_str());
  return 0;
}

// Standard output carries nothing but the stream's bytes, so failures are told by the exit code: 2
// for the file, 3 for the stream.
int Read(const char* path, const char* streamPath) {
  CompoundFile file(path);
  if (!file.Open()) return 2;
  CompoundStream stream(file, streamPath);
  if (stream.Fail()) return 3;
  std::vector<unsigned char> buffer(65536);
  for (uint64_t got; (got = stream.Read(buffer.data(), buffer.size())) > 0;) std::fwrite(buffer.data(), 1, got, stdout);
  return 0;
}

int Summary(const char* path) {
  OfficeDoc doc;
  std::printf("open=%d\n", doc.Open(path));
  // Both records are fetched and printed whatever Open answered, so the fixed keys appear for a
  // rejected file as well.
  SummaryInfo s;
  DocSummaryInfo d;
  doc.GetSummaryInfo(s);
  doc.GetDocSummaryInfo(d);
  std::printf("codepage=%u\n", s.codePage);
  PrintText("title", s.title);
  PrintText("subject", s.subject);
  PrintText("author", s.author);
  PrintText("keywords", s.keywords);
  PrintText("comments", s.comments);
  PrintText("template", s.templateName);
  PrintText("revision", s.revisionNumber);
  PrintText("appname", s.appName);
  std::printf("created=%llu\nlastsaved=%llu\nedittime=%llu\n", static_cast<unsigned long long>(s.created),
              static_cast<unsigned long long>(s.lastSaved), static_cast<unsigned long long>(s.totalEditTime));
  std::printf("pages=%d\nwords=%d\nchars=%d\nthumbnail=%d\nsecurity=%d\n", s.pageCount, s.wordCount, s.charCount,
              s.thumbnailSize, s.security);
  std::printf("doc_codepage=%u\n", d.codePage);
  PrintText("category", d.category);
  PrintText("format", d.presentationFormat);
  PrintText("manager", d.manager);
  PrintText("company", d.company);
  std::printf("slides=%d\nnotes=%d\nscale=%d\nheadings=%zu\n", d.slideCount, d.noteCount, d.scale ? 1 : 0,
              d.headingPairs.size());
  for (size_t i = 0; i < d.headingPairs.size(); ++i) {
    // The temporary key string lives until the end of the whole call, so its c_str stays valid
    // inside PrintText.
    PrintText(("heading" + std::to_string(i)).c_str(), d.headingPairs[i].heading);
    std::printf("heading%zu_count=%d\n", i, d.headingPairs[i].count);
  }
  std::printf("parts=%zu\n", d.partTitles.size());
  for (size_t i = 0; i < d.partTitles.size(); ++i) PrintText(("part" + std::to_string(i)).c_str(), d.partTitles[i]);
  return 0;
}

int Word(const char* path) {
  WordDoc doc;
  std::printf("open=%d\n", doc.Open(path));
  std::printf("nfib=%u\npieces=%zu\n", doc.NFib(), doc.Pieces().size());
  std::u32string text;
  // The text is printed whatever code GetText gives, so partial output can be seen next to the
  // code.
  std::printf("gettext=%d\n", doc.GetText(text));
  PrintText("text", text);
  AssociatedStrings a;
  std::printf("assoc=%d\n", doc.GetAssociatedStrings(a));
  PrintText("assoc_title", a.title);
  PrintText("assoc_subject", a.subject);
  PrintText("assoc_keywords", a.keywords);
  PrintText("assoc_comments", a.comments);
  PrintText("assoc_author", a.author);
  std::u32string block;
  AppendWordMetadata(block, a);
  PrintText("block", block);
  return 0;
}

int Ppt(const char* path) {
  PPTDoc doc;
  const int open = doc.Open(path);
  std::printf("open=%d\n", open);
  std::u32string text;
  // When Open fails, text stays empty and text_hex is still printed, with no value. The property
  // records below are asked for in both cases.
  if (open == 0) doc.GetSlideText(text, false);
  PrintText("text", text);
  SummaryInfo s;
  DocSummaryInfo d;
  doc.GetSummaryInfo(s);
  doc.GetDocSummaryInfo(d);
  std::u32string block;
  AppendPropertyMetadata(block, s, d);
  PrintText("block", block);
  return 0;
}

int Mp3(const char* path, int meta, int tech, size_t size) {
  // The buffer is two bytes longer than the size the converter is told. With SIZE 10, index 11
  // becomes the terminator below and index 10 keeps its X unless it is written to. A page left
  // without a terminator in its ten bytes therefore shows a trailing 58 in the hex.
  std::vector<char> page(size + 2, 'X');
  const int code = Mp3ToHTML(path, meta != 0, tech != 0, page.data(), size);
  std::printf("code=%d\n", code);
  page.back() = '\0';
  std::printf("page_hex=%s\n", Hex(std::string(page.data())).c_str());
  return 0;
}

// The readers' results are not looked at: the run shows that they get through every truncated file
// without crashing or hanging, and only the number of prefixes is printed.
int Prefixes(const char* path, size_t step, const char* temp) {
  std::FILE* in = std::fopen(path, "rb");
  if (!in || step == 0) return 2;
  std::string bytes;
  char chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) bytes.append(chunk, got);
  std::fclose(in);
  std::FILE* out = std::fopen(temp, "wb");
  if (!out) return 2;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  // Longest prefix first: each is the file truncated, without rewriting it.
  size_t runs = 0;
  // The count is rounded up and k is lowered before use. For 10 bytes and step 4 it starts at 3,
  // giving lengths 8, 4 and 0. The full length is never among them, and an empty file gives no
  // runs.
  for (size_t k = (bytes.size() + step - 1) / step; k-- > 0; ++runs) {
    // The lengths must fall from run to run, because truncate can cut data off but would fill a
    // longer file with zeros instead of the original bytes.
    if (truncate(temp, static_cast<off_t>(k * step)) != 0) return 2;
    std::u32string text;
    {
      WordDoc doc;
      if (doc.Open(temp) == 0) doc.GetText(text);
    }
    {
      PPTDoc doc;
      if (doc.Open(temp) == 0) doc.GetSlideText(text, false);
    }
    std::vector<char> page(4096);
    Mp3ToHTML(temp, true, true, page.data(), page.size());
  }
  std::printf("prefixes=%zu\n", runs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: compound_probe list|stat|read|summary|word|ppt|mp3 FILE ...\n");
    return 1;
  }
  const std::string command = argv[1];
  if (command == "list") return List(argv[2]);
  // For "stat FILE PATH 16 8" argc is 6, so Stat gets a count of 2 and an argv that starts at
  // "16".
  if (command == "stat" && argc >= 4) return Stat(argv[2], argv[3], argc - 4, argv + 4);
  if (command == "read" && argc >= 4) return Read(argv[2], argv[3]);
  if (command == "summary") return Summary(argv[2]);
  if (command == "word") return Word(argv[2]);
  if (command == "ppt") return Ppt(argv[2]);
  if (command == "prefixes" && argc >= 5) return Prefixes(argv[2], std::strtoull(argv[3], nullptr, 0), argv[4]);
  if (command == "mp3" && argc >= 6) {
    return Mp3(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::strtoull(argv[5], nullptr, 0));
  }
  // A known command with too few arguments ends up here too, as its test above fails.
  std::fprintf(stderr, "compound_probe: bad arguments\n");
  return 1;
}
