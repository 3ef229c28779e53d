#pragma once
// Reading the input one line at a time, so that a line memory could not hold
// is read on from where it stopped once memory is back (no byte is lost), or
// passed over to its end when it never will be.

#include <cstddef>
#include <span>
#include <streambuf>
#include <string>

namespace wren::mcp {

// Reads on into `line`, after what it holds (the start of this line, from a
// read that ran out of memory), up to the next line feed, which is taken but
// not kept, or the end of the input. False when the input ended before any
// byte of a line. When memory runs out for the line, throws std::bad_alloc
// having taken from `in` exactly the bytes `line` holds, so that calling
// again reads on. A line that fits in the room `line` has needs no memory.
bool read_line_on(std::streambuf& in, std::string& line);

// Where a piece of a line stopped.
enum class PieceEnd {
  Room,       // `room` is full: the line may go on
  LineFeed,   // the line ended; its line feed was taken, not kept
  InputEnd,   // the input ended
};

struct LinePiece {
  std::size_t size = 0;  // bytes put in `room`
  PieceEnd end = PieceEnd::Room;
};

// Takes the current line from `in` into `room`, up to its end or until
// `room` is full, so that a line of any length is passed over in fixed
// memory, a piece at a time: the read after a piece that ends the line
// starts on the next line. Needs no memory.
LinePiece read_line_piece(std::streambuf& in, std::span<char> room);

}  // namespace wren::mcp
