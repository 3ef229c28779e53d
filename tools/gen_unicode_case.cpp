// Writes the Unicode case tables of util/unicode_case.cpp as constant data:
//
//   gen_unicode_case <output dir>
//
// Every code point is mapped by ICU's root-locale UTF-8 case mapping, the one
// the server used before it carried its own tables, and its Cased and
// Case_Ignorable properties are taken for the final-sigma rule. The output is
// unicode_case_tables.cpp, in the form of util/unicode_case_internal.h.
//
//   gen_unicode_case --unicode-version
//
// prints the Unicode version of the ICU it is linked with, the one the tables
// it writes follow.

#include "util/text.h"
#include "util/unicode_case_internal.h"
#include "util/utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/uversion.h>

namespace {

namespace tables = wren::util::case_tables;

constexpr char32_t code_point_end = 0x110000;

// The code points ICU maps one code point's UTF-8 to.
std::vector<char32_t> icu_map(UCaseMap* map, char32_t cp, bool upper) {
  std::string in;
  wren::util::append_utf8(in, cp);
  char out[64];
  UErrorCode status = U_ZERO_ERROR;
  const auto map_text = upper ? ucasemap_utf8ToUpper : ucasemap_utf8ToLower;
  const int32_t n = map_text(map, out, sizeof out, in.data(), static_cast<int32_t>(in.size()), &status);
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "gen_unicode_case: ICU failed on U+%04X\n", static_cast<unsigned>(cp));
    std::exit(1);
  }
  const std::string_view text(out, static_cast<std::size_t>(n));
  std::vector<char32_t> cps;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = wren::util::utf8::decode(text, i);
    if (d.length == 0) {
      std::fprintf(stderr, "gen_unicode_case: ICU gave ill-formed UTF-8 for U+%04X\n", static_cast<unsigned>(cp));
      std::exit(1);
    }
    cps.push_back(d.code_point);
    i += d.length;
  }
  return cps;
}

struct Builder {
  std::vector<char32_t> expansions;
  std::map<std::vector<char32_t>, std::uint16_t> expansion_index;

  // Fills in a delta or an expansion for one direction.
  void set(const std::vector<char32_t>& to, char32_t cp, std::int32_t& delta, std::uint16_t& expansion) {
    if (to.size() == 1) {
      delta = static_cast<std::int32_t>(to[0]) - static_cast<std::int32_t>(cp);
      return;
    }
    if (to.empty() || to.size() > 3) {
      std::fprintf(stderr, "gen_unicode_case: U+%04X maps to %zu code points\n", static_cast<unsigned>(cp), to.size());
      std::exit(1);
    }
    auto [it, added] = expansion_index.try_emplace(to, 0);
    if (added) {
      // Offset 0 would read as "no expansion"; the array starts with a filler.
      if (expansions.empty()) expansions.push_back(0);
      it->second = static_cast<std::uint16_t>(expansions.size() << 2 | to.size());
      expansions.insert(expansions.end(), to.begin(), to.end());
    }
    expansion = it->second;
  }
};

std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// Numbers, a fixed count per line.
template <class T, class Format>
std::string number_lines(const std::vector<T>& values, std::size_t per_line, Format format) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    out += i % per_line == 0 ? "    " : " ";
    out += format(values[i]);
    out += ",";
    if (i % per_line == per_line - 1 || i + 1 == values.size()) out += "\n";
  }
  return out;
}

// The Unicode version of the ICU library loaded, whose mappings are read.
std::string unicode_version() {
  UVersionInfo version;
  u_getUnicodeVersion(version);
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(version, text);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_unicode_case <output dir> | --unicode-version\n");
    return 2;
  }
  if (std::string_view(argv[1]) == "--unicode-version") {
    std::printf("%s\n", unicode_version().c_str());
    return 0;
  }
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "gen_unicode_case: no ICU case map\n");
    return 1;
  }

  using RecordKey = std::tuple<std::int32_t, std::int32_t, std::uint16_t, std::uint16_t, std::uint8_t>;
  Builder builder;
  std::vector<RecordKey> records;
  std::map<RecordKey, std::uint16_t> record_index;
  std::vector<std::uint16_t> per_code_point(code_point_end);
  auto index_of = [&](const RecordKey& key) {
    auto [it, added] = record_index.try_emplace(key, static_cast<std::uint16_t>(records.size()));
    if (added) records.push_back(key);
    return it->second;
  };
  index_of(RecordKey{0, 0, 0, 0, 0});  // record 0: maps to itself, no property
  for (char32_t cp = 0; cp < code_point_end; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;  // not in well-formed UTF-8
    std::int32_t lower_delta = 0, upper_delta = 0;
    std::uint16_t lower_expansion = 0, upper_expansion = 0;
    builder.set(icu_map(map, cp, false), cp, lower_delta, lower_expansion);
    builder.set(icu_map(map, cp, true), cp, upper_delta, upper_expansion);
    std::uint8_t flags = 0;
    if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_CASED)) flags |= tables::cased;
    if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_CASE_IGNORABLE)) flags |= tables::case_ignorable;
    per_code_point[cp] = index_of(RecordKey{lower_delta, upper_delta, lower_expansion, upper_expansion, flags});
  }
  ucasemap_close(map);

  // Equal blocks are stored once.
  constexpr std::size_t block = std::size_t{1} << tables::block_bits;
  std::vector<std::uint16_t> stage1, stage2;
  std::map<std::vector<std::uint16_t>, std::uint16_t> block_start;
  for (std::size_t b = 0; b < code_point_end / block; ++b) {
    std::vector<std::uint16_t> entries(per_code_point.begin() + static_cast<std::ptrdiff_t>(b * block),
                                       per_code_point.begin() + static_cast<std::ptrdiff_t>((b + 1) * block));
    auto [it, added] = block_start.try_emplace(entries, static_cast<std::uint16_t>(stage2.size()));
    if (added) {
      if (stage2.size() + block > 0x10000) {
        std::fprintf(stderr, "gen_unicode_case: stage2 outgrows 16-bit offsets\n");
        return 1;
      }
      stage2.insert(stage2.end(), entries.begin(), entries.end());
    }
    stage1.push_back(it->second);
  }

  std::string text =
      // The tables follow the Unicode version, not the ICU release that
      // carries it: any ICU of the same Unicode version writes the same file.
      "// Generated by tools/gen_unicode_case from ICU's case mappings of Unicode " + unicode_version() + ".\n"
      "// Do not edit; regenerate (scripts/check_generated.sh shows how).\n"
      "// " + std::to_string(records.size()) + " records, " + std::to_string(stage2.size() / block) +
      " distinct blocks of " + std::to_string(block) + " code points, " +
      std::to_string(builder.expansion_index.size()) + " expansions.\n\n"
      "#include \"util/unicode_case_internal.h\"\n\n"
      "namespace wren::util::case_tables {\n\n"
      "const char unicode_version[] = \"" + unicode_version() + "\";\n\n";
  const auto decimal = [](auto v) { return std::to_string(v); };
  text += "const std::uint16_t stage1[] = {\n" + number_lines(stage1, 16, decimal) + "};\n\n";
  text += "const std::uint16_t stage2[] = {\n" + number_lines(stage2, 16, decimal) + "};\n\n";
  text += "// lower_delta, upper_delta, lower_expansion, upper_expansion, flags\n";
  text += "const Record records[] = {\n";
  for (const auto& [ld, ud, le, ue, f] : records)
    text += "    {" + std::to_string(ld) + ", " + std::to_string(ud) + ", " + std::to_string(le) + ", " +
            std::to_string(ue) + ", " + std::to_string(f) + "},\n";
  text += "};\n\n";
  text += "const char32_t expansions[] = {\n" +
          number_lines(builder.expansions, 8, [](char32_t c) { return hex(static_cast<std::uint32_t>(c)); }) +
          "};\n\n";
  text += "}  // namespace wren::util::case_tables\n";

  const std::filesystem::path out = std::filesystem::path(argv[1]) / "unicode_case_tables.cpp";
  std::ofstream file(out, std::ios::binary);
  file << text;
  if (!file) {
    std::fprintf(stderr, "gen_unicode_case: cannot write %s\n", out.string().c_str());
    return 1;
  }
  return 0;
}
