// The XML pull reader over a whole model set (RealGrid's four files, read into
// memory), beside a minimal tokenizer that does the least any reader must:
// memchr to each '<', step over the name, the attribute names and the quoted
// values, count the texts; no checks, no entities. The tokenizer is the floor
// the reader's cost is judged against.
//
//   bench_xml_set                        Google Benchmark: tokenizer, reader events
//   bench_xml_set --once NAME [DIR]      runs NAME (tokenizer | reader) once over
//                                        DIR's .xml files and prints the counts: a
//                                        process to time beside a server's cold
//                                        summary, or to count instructions of
//                                        (callgrind with --toggle-collect=*pass_*).
//                                        The tokenizer reads the files in pieces
//                                        into one buffer; the reader needs each
//                                        file whole in memory.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "xml/xml_reader.h"

namespace {

const char* const default_set = WREN_DATA_DIR "/models/cgmes2415-RealGrid/CGMES_v2.4.15_RealGridTestConfiguration_v2";

struct Counts {
  std::size_t tags = 0;        // start, empty and end tags
  std::size_t attributes = 0;
  std::size_t texts = 0;       // stretches of bytes between markup
  bool ok = true;
};

std::vector<std::string> read_set(const std::string& directory) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().extension() == ".xml") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> files;
  for (const auto& path : paths) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) continue;
    std::string bytes(std::filesystem::file_size(path), '\0');
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    bytes.resize(got);
    files.push_back(std::move(bytes));
  }
  return files;
}

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The floor: what a reader cannot avoid doing to find every tag, attribute
// and text. Written as plain C would be.
__attribute__((noinline)) void pass_tokenizer(const char* p, const char* end, Counts& c) {
  while (p < end) {
    const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
    if (lt == nullptr) break;
    if (lt != p) ++c.texts;
    p = lt + 1;
    if (p < end && (*p == '?' || *p == '!')) {
      const char* gt = static_cast<const char*>(std::memchr(p, '>', static_cast<std::size_t>(end - p)));
      p = gt == nullptr ? end : gt + 1;
      continue;
    }
    if (p < end && *p == '/') ++p;
    while (p < end && !is_space(*p) && *p != '>' && *p != '/') ++p;
    ++c.tags;
    while (p < end) {
      while (p < end && is_space(*p)) ++p;
      if (p >= end) break;
      if (*p == '>') {
        ++p;
        break;
      }
      if (*p == '/') {
        ++p;
        continue;
      }
      while (p < end && *p != '=') ++p;
      if (++p >= end) break;
      const char quote = *p;
      const char* close = static_cast<const char*>(std::memchr(p + 1, quote, static_cast<std::size_t>(end - p - 1)));
      p = close == nullptr ? end : close + 1;
      ++c.attributes;
    }
  }
}

// The reader's raw events: names and values as views, texts left undecoded.
__attribute__((noinline)) void pass_reader(std::string_view doc, Counts& c) {
  wren::xml::XmlReader reader(doc);
  for (;;) {
    switch (reader.next()) {
      case wren::xml::EventKind::StartElement:
      case wren::xml::EventKind::EmptyElement:
        ++c.tags;
        c.attributes += reader.attributes().size();
        break;
      case wren::xml::EventKind::EndElement:
        ++c.tags;
        break;
      case wren::xml::EventKind::Text:
        ++c.texts;
        break;
      case wren::xml::EventKind::EndOfInput:
        return;
      case wren::xml::EventKind::Error:
        c.ok = false;
        return;
      default:
        break;
    }
  }
}

// The tokenizer as a process: each file read in pieces of a MiB into one
// buffer, each piece stepped over up to its last '<' (the rest goes with the
// next piece), so that reading costs no more than the page cache's copy.
Counts tokenize_files(const std::string& directory, std::size_t& bytes) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().extension() == ".xml") paths.push_back(entry.path());
  }
  constexpr std::size_t piece = std::size_t{1} << 20;
  std::vector<char> buffer(4 * piece);
  Counts c;
  bytes = 0;
  for (const auto& path : paths) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) continue;
    std::size_t held = 0;
    for (;;) {
      if (buffer.size() - held < piece) buffer.resize(buffer.size() * 2);
      const std::size_t got = std::fread(buffer.data() + held, 1, piece, f);
      bytes += got;
      held += got;
      std::size_t upto = held;
      if (got != 0) {
        while (upto > 0 && buffer[upto - 1] != '<') --upto;
        if (upto > 0) --upto;
      }
      pass_tokenizer(buffer.data(), buffer.data() + upto, c);
      std::memmove(buffer.data(), buffer.data() + upto, held - upto);
      held -= upto;
      if (got == 0) break;
    }
    std::fclose(f);
  }
  return c;
}

Counts tokenize_all(const std::vector<std::string>& files) {
  Counts c;
  for (const std::string& f : files) pass_tokenizer(f.data(), f.data() + f.size(), c);
  return c;
}

Counts read_all(const std::vector<std::string>& files) {
  Counts c;
  for (const std::string& f : files) pass_reader(f, c);
  return c;
}

const std::vector<std::string>& set_files() {
  static const std::vector<std::string> files = read_set(default_set);
  return files;
}

std::size_t total_bytes(const std::vector<std::string>& files) {
  std::size_t n = 0;
  for (const std::string& f : files) n += f.size();
  return n;
}

template <Counts (*pass)(const std::vector<std::string>&)>
void run(benchmark::State& state) {
  const std::vector<std::string>& files = set_files();
  for (auto _ : state) {
    Counts c = pass(files);
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(files)));
}

void print(const char* name, const Counts& c, std::size_t bytes) {
  std::printf("%s: %zu bytes, %zu tags, %zu attributes, %zu texts%s\n", name, bytes, c.tags, c.attributes, c.texts,
              c.ok ? "" : " (error)");
}

}  // namespace

BENCHMARK(run<tokenize_all>)->Name("tokenizer")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(run<read_all>)->Name("reader_events")->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--once") == 0) {
    const std::string directory = argc >= 4 ? argv[3] : default_set;
    const std::string name = argv[2];
    if (name == "tokenizer") {
      std::size_t bytes = 0;
      const Counts c = tokenize_files(directory, bytes);
      print(name.c_str(), c, bytes);
      return 0;
    }
    if (name == "reader") {
      const std::vector<std::string> files = read_set(directory);
      const Counts c = read_all(files);
      print(name.c_str(), c, total_bytes(files));
      return c.ok ? 0 : 1;
    }
    std::fprintf(stderr, "--once tokenizer|reader [DIR]\n");
    return 2;
  }
  if (!std::filesystem::exists(default_set)) {
    std::printf("skipped: %s not found\n", default_set);
    return 0;
  }
  const Counts tok = tokenize_all(set_files());
  const Counts rd = read_all(set_files());
  print("tokenizer", tok, total_bytes(set_files()));
  print("reader", rd, total_bytes(set_files()));
  // Both must see the same markup, or the comparison means nothing.
  if (!rd.ok || tok.tags != rd.tags || tok.attributes != rd.attributes) {
    std::printf("count mismatch: not timing\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
