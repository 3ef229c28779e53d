/*
 * Reads lines byte by byte from a stream buffer, either into a string that grows or into fixed
 * room that reports why it stopped.
 */
#include "mcp/line_input.h"

#include <algorithm>
#include <cstddef>

namespace wren::mcp {

bool read_line_on(std::streambuf& in, std::string& line) {
  using traits = std::char_traits<char>;
  for (;;) {
    // Room is made before a byte is taken: should it not be had, the byte
    // stays in the input.
    if (line.size() == line.capacity()) line.reserve(std::max<std::size_t>(2 * line.capacity(), 64));
    // Counted against spare capacity, so push_back never reallocates and cannot throw once a byte
    // is taken.
    for (std::size_t room = line.capacity() - line.size(); room > 0; --room) {
      const traits::int_type c = in.sbumpc();
      // A last line without a line feed still counts; the call after it, on a cleared line,
      // returns false.
      if (traits::eq_int_type(c, traits::eof())) return !line.empty();
      if (traits::to_char_type(c) == '\n') return true;
      line.push_back(traits::to_char_type(c));
    }
  }
}

LinePiece read_line_piece(std::streambuf& in, std::span<char> room) {
  using traits = std::char_traits<char>;
  LinePiece piece;
  while (piece.size < room.size()) {
    const traits::int_type c = in.sbumpc();
    if (traits::eq_int_type(c, traits::eof())) {
      piece.end = PieceEnd::InputEnd;
      return piece;
    }
    if (traits::to_char_type(c) == '\n') {
      piece.end = PieceEnd::LineFeed;
      return piece;
    }
    room[piece.size++] = traits::to_char_type(c);
  }
  // A line that exactly fills the room also ends here, its line feed unread: the next piece is
  // then empty, with LineFeed.
  return piece;
}

}  // namespace wren::mcp
