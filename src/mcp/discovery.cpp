/*
 * Recognises CIM files by name, type and first bytes, and describes a file in one line.
 * probe_cim_file joins the tests; model_set_files keeps every path that passes, while
 * find_model_sets stops at a directory's first. read_file_header serves both the probe and the
 * description, with different limits. A directory or file that cannot be read counts as holding
 * nothing, and no error reaches the caller.
 */
#include "mcp/discovery.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <system_error>

#include "mcp/dir_entries.h"
#include "mcp/session.h"
#include "model/decode.h"
#include "util/ascii_case.h"
#include "util/text.h"
#include "validation/profile_table.h"

namespace wren::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t probe_bytes = 8192;
constexpr std::size_t header_bytes = 65536;

// The profile IRIs a header names, in order: `Model.profile` texts first,
// then `conformsTo` targets.
std::vector<std::string_view> profile_candidates(std::string_view text) {
  // The results are views into `text`, so the caller keeps that string alive while it uses them.
  std::vector<std::string_view> out;
  constexpr std::string_view profile = "Model.profile>";
  std::size_t occurrence = 0;
  for (std::size_t pos = text.find(profile); pos != std::string_view::npos; pos = text.find(profile, pos)) {
    pos += profile.size();
    ++occurrence;
    // The search text has no `<` or prefix, so it finds both tags: in
    // `<md:Model.profile>X</md:Model.profile>` match 1 is followed by X and match 2 is skipped.
    if (occurrence % 2 == 0) continue;  // the closing tag of the element just read
    std::string_view piece = text.substr(pos);
    const std::size_t next = piece.find(profile);
    if (next != std::string_view::npos) piece = piece.substr(0, next);
    // Where the header was cut inside the element there is no `<`, and substr takes all that is
    // left.
    const std::size_t lt = piece.find('<');
    out.push_back(util::trim_unicode(piece.substr(0, lt)));
  }
  constexpr std::string_view conforms = "conformsTo";
  for (std::size_t pos = text.find(conforms); pos != std::string_view::npos;) {
    const std::size_t start = pos + conforms.size();
    const std::size_t next = text.find(conforms, start);
    // Ends the piece before the next `conformsTo`, so that a later element's resource is not taken
    // for this one's.
    const std::string_view piece = text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    pos = next;
    constexpr std::string_view resource = "resource=\"";
    const std::size_t r = piece.find(resource);
    if (r != std::string_view::npos) {
      std::string_view rest = piece.substr(r + resource.size());
      out.push_back(rest.substr(0, rest.find('"')));
    } else if (!piece.empty() && piece.front() == '>') {
      std::string_view rest = piece.substr(1);
      out.push_back(util::trim_unicode(rest.substr(0, rest.find('<'))));
    }
  }
  return out;
}

}  // namespace

bool has_xml_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return util::ascii_iequals(std::string_view(name).substr(dot + 1), "xml");
}

bool header_names_cim(const fs::path& path) {
  const auto header = read_file_header(path, probe_bytes);
  return header && model::is_cim_file(*header);
}

std::optional<std::string> read_file_header(const fs::path& path, std::size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string bytes(n, '\0');
  std::size_t got = 0;
  // fread may give less than asked, so reading goes on until n bytes or a zero return, which means
  // the end or an error; ferror tells them apart and must be asked before fclose.
  while (got < n) {
    const std::size_t r = std::fread(bytes.data() + got, 1, n - got, f);
    if (r == 0) break;
    got += r;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  bytes.resize(got);
  // The cut at n bytes can split a character; its leftover bytes are replaced like other invalid
  // UTF-8.
  return util::to_utf8_lossy(bytes);
}

std::optional<fs::path> probe_cim_file(const fs::path& path) {
  // The tests run from cheap to dear: the name needs no disk access. The type is checked before
  // opening, since opening a named pipe would wait for a writer.
  if (!has_xml_extension(path)) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || ec) return std::nullopt;
  if (!header_names_cim(path)) return std::nullopt;
  return path;
}

bool path_less(const fs::path& a, const fs::path& b) {
  auto ia = a.begin(), ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    const std::string ca = ia->string(), cb = ib->string();
    // Comparing whole components puts `a/b` before `a-b`, where plain text order would not, as `-`
    // sorts before `/`.
    if (ca != cb) return ca < cb;
  }
  // Equal paths give false, as std::sort requires of its comparison.
  return ia == a.end() && ib != b.end();
}

std::vector<fs::path> model_set_files(const fs::path& directory) {
  std::vector<fs::path> out;
  util::Result<std::vector<fs::path>> entries = directory_entries(directory);
  if (!entries.ok()) return out;
  for (const fs::path& entry : entries.value()) {
    if (auto p = probe_cim_file(entry)) out.push_back(std::move(*p));
  }
  std::sort(out.begin(), out.end(), path_less);
  return out;
}

void find_model_sets(const fs::path& directory, std::uint64_t depth, std::vector<fs::path>& out) {
  util::Result<std::vector<fs::path>> entries = directory_entries(directory);
  // An unreadable subdirectory ends only its own branch; the walk goes on with its siblings.
  if (!entries.ok()) return;
  // One listing gives both the files and the subdirectories; the first CIM
  // file makes this a model set, so the other files' headers are not read.
  const std::vector<fs::path>& listed = entries.value();
  if (std::any_of(listed.begin(), listed.end(), [](const fs::path& p) { return probe_cim_file(p).has_value(); })) {
    out.push_back(directory);
  }
  // At depth 0 the directory itself has been tested but nothing below it is. Returning here also
  // keeps the unsigned `depth - 1` from wrapping.
  if (depth == 0) return;
  for (const fs::path& entry : listed) {
    const std::string name = file_name_text(entry);
    // Only entries are filtered by name, so a walk that starts in a directory called `target`
    // still searches it.
    if (name.empty() || name.front() == '.' || name == "target" || name == "node_modules") continue;
    std::error_code sec;
    // The entry's own type: a link to a directory is never followed.
    const fs::file_status st = fs::symlink_status(entry, sec);
    if (sec || st.type() != fs::file_type::directory) continue;
    find_model_sets(entry, depth - 1, out);
  }
}

std::string size_text(std::uint64_t size) {
  // 1,025 bytes give 2 kB, 1,048,575 give 1024 kB, and one byte more gives 1.0 MB. An empty file
  // shows 0 kB.
  if (size <= 1048575) return std::to_string((size + 1023) / 1024) + " kB";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(size) / 1048576.0);
  return buf;
}

std::string file_name_text(const fs::path& path) { return display_path(path.filename()); }

std::string read_model_headers(const std::string& name, const fs::path& path) {
  std::vector<std::string_view> keywords;
  const auto text = read_file_header(path, header_bytes);
  if (text) {
    const auto& cgmes = validation::cgmes_profile_table();
    const auto& nc = validation::nc_profile_table();
    for (std::string_view candidate : profile_candidates(*text)) {
      if (candidate.empty()) continue;
      std::string_view kw = cgmes.keyword_of(candidate);
      // The CGMES table is asked first, so its keyword wins for an IRI both tables know.
      if (kw.empty()) kw = nc.keyword_of(candidate);
      if (kw.empty()) continue;
      // Keeps the first appearance of a keyword, so the list follows the header's order.
      if (std::find(keywords.begin(), keywords.end(), kw) == keywords.end()) keywords.push_back(kw);
    }
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  std::string line = name;
  if (!keywords.empty()) {
    line += " [";
    for (std::size_t i = 0; i < keywords.size(); ++i) {
      if (i) line += ", ";
      line += keywords[i];
    }
    line += "]";
  }
  // On failure file_size returns the largest value, not zero, hence the test of `ec`: a vanished
  // file is still listed, as 0 kB.
  line += " (" + size_text(ec ? 0 : size) + ")";
  return line;
}

}  // namespace wren::mcp
