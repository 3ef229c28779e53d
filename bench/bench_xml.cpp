// Throughput of the XML pull reader over a large real model file, against
// libexpat doing the same work (every element, attribute and text) through its
// callbacks in the same run. Counts are compared before anything is timed.

#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "xml/xml_reader.h"

namespace {

const char* const model_file =
    WREN_DATA_DIR "/models/cgmes2415-RealGrid/CGMES_v2.4.15_RealGridTestConfiguration_v2/"
                  "CGMES_v2.4.15_RealGridTestConfiguration_EQ_V2.xml";

struct Counts {
  std::size_t elements = 0;
  std::size_t attributes = 0;
  std::size_t texts = 0;
  std::size_t bytes = 0;  // of names, values and texts, so none of it can be skipped
  bool ok = true;
};

const std::string& document() {
  static const std::string bytes = [] {
    std::ifstream in(model_file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

// Raw events: names and values as views, texts left undecoded.
Counts read_raw(const std::string& doc) {
  Counts c;
  wren::xml::XmlReader reader(doc);
  for (;;) {
    switch (reader.next()) {
      case wren::xml::EventKind::StartElement:
      case wren::xml::EventKind::EmptyElement:
        ++c.elements;
        c.bytes += reader.name().size();
        for (const wren::xml::Attribute& a : reader.attributes()) {
          ++c.attributes;
          c.bytes += a.name.size() + a.value.size();
        }
        break;
      case wren::xml::EventKind::Text:
        ++c.texts;
        c.bytes += reader.raw().size();
        break;
      case wren::xml::EventKind::EndOfInput:
        return c;
      case wren::xml::EventKind::Error:
        c.ok = false;
        return c;
      default:
        break;
    }
  }
}

// The same, with every text and attribute value decoded as expat does.
Counts read_decoded(const std::string& doc) {
  Counts c;
  wren::xml::XmlReader reader(doc);
  std::string buffer;
  for (;;) {
    switch (reader.next()) {
      case wren::xml::EventKind::StartElement:
      case wren::xml::EventKind::EmptyElement:
        ++c.elements;
        c.bytes += reader.name().size();
        for (const wren::xml::Attribute& a : reader.attributes()) {
          ++c.attributes;
          if (!reader.decoded_value(a, buffer).ok()) c.ok = false;
          c.bytes += a.name.size() + buffer.size();
        }
        break;
      case wren::xml::EventKind::Text:
      case wren::xml::EventKind::CData:
        ++c.texts;
        if (!reader.decoded_text(buffer).ok()) c.ok = false;
        c.bytes += buffer.size();
        break;
      case wren::xml::EventKind::EndOfInput:
        return c;
      case wren::xml::EventKind::Error:
        c.ok = false;
        return c;
      default:
        break;
    }
  }
}

void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char** atts) {
  auto* c = static_cast<Counts*>(user);
  ++c->elements;
  c->bytes += std::strlen(name);
  for (const XML_Char** a = atts; *a != nullptr; a += 2) {
    ++c->attributes;
    c->bytes += std::strlen(a[0]) + std::strlen(a[1]);
  }
}
void XMLCALL on_end(void*, const XML_Char*) {}
void XMLCALL on_text(void* user, const XML_Char*, int len) {
  auto* c = static_cast<Counts*>(user);
  ++c->texts;  // expat splits texts at line ends and references: not comparable
  c->bytes += static_cast<std::size_t>(len);
}

Counts read_expat(const std::string& doc) {
  Counts c;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &c);
  XML_SetElementHandler(parser, on_start, on_end);
  XML_SetCharacterDataHandler(parser, on_text);
  // Fed in 64 KiB pieces: expat runs about twice as fast this way as with one
  // huge buffer, so this is its fair best.
  constexpr std::size_t piece = std::size_t{1} << 16;
  for (std::size_t at = 0; at < doc.size() && c.ok; at += piece) {
    const std::size_t len = std::min(piece, doc.size() - at);
    const bool last = at + len == doc.size();
    if (XML_Parse(parser, doc.data() + at, static_cast<int>(len), last) != XML_STATUS_OK) c.ok = false;
  }
  XML_ParserFree(parser);
  return c;
}

template <Counts (*read)(const std::string&)>
void run(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    Counts c = read(doc);
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  const Counts c = read(doc);
  state.counters["elements/s"] =
      benchmark::Counter(static_cast<double>(c.elements), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(run<read_expat>)->Name("expat_callbacks")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(run<read_raw>)->Name("wren_pull_raw")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(run<read_decoded>)->Name("wren_pull_decoded")->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  if (!std::filesystem::exists(model_file)) {
    std::printf("skipped: %s not found\n", model_file);
    return 0;
  }
  const Counts ref = read_expat(document());
  const Counts raw = read_raw(document());
  const Counts dec = read_decoded(document());
  std::printf("%zu bytes; expat: %zu elements, %zu attributes; reader: %zu elements, %zu attributes\n",
              document().size(), ref.elements, ref.attributes, raw.elements, raw.attributes);
  if (!ref.ok || !raw.ok || !dec.ok || ref.elements != raw.elements || ref.attributes != raw.attributes ||
      dec.elements != ref.elements || dec.attributes != ref.attributes) {
    std::printf("count mismatch: not timing\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
