#pragma once
// Reading the input one line at a time, so that a line memory could not hold
// is read on from where it stopped once memory is back (no byte is lost), or
// passed over to its end when it never will be.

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

// Takes the rest of the current line from `in`, up to and with its line
// feed, or to the end of the input, keeping none of it: the next read starts
// on the next line. Needs no memory. False when the input ended first.
bool skip_rest_of_line(std::streambuf& in);

}  // namespace wren::mcp
