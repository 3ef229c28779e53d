#include "model/decode.h"

namespace wren::model {

namespace {

// The root shared by every IEC CIM namespace, and the namespace of the NC profiles.
constexpr std::string_view kIecCimRoot = "http://iec.ch/TC57/";
constexpr std::string_view kNcCimNamespace = "https://cim.ucaiug.io/ns#";
constexpr std::size_t kProbeBytes = 8192;

}  // namespace

bool is_cim_file(std::string_view text) {
  std::size_t n = text.size() < kProbeBytes ? text.size() : kProbeBytes;
  if (n < text.size()) {
    // Never cut inside a character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  const std::string_view head = text.substr(0, n);
  return head.find(kIecCimRoot) != std::string_view::npos || head.find(kNcCimNamespace) != std::string_view::npos;
}

}  // namespace wren::model
