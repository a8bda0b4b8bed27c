// The switch that lets line sequential files written with LF alone read
// lines that end in CR LF as well.
//
// A line sequential file opened with the LF-only delimiter (status_flags_21
// bit 0x08) writes LF after each line and, by default, drops only LF bytes
// on read, so a CR before an LF stays in the record.  Opens made while a
// `ReadBothLineEnds` scope is active drop CR on read as well (the GnuCOBOL
// entry opens its line sequential files so: they are Linux text files, but
// may come from systems that end lines with CR LF).  The choice is taken
// at the first open of the physical file and kept with it.
//
// Threads: the scope belongs to the calling thread.
#pragma once

namespace druv::xfh::seq {

class ReadBothLineEnds {
 public:
  ReadBothLineEnds();
  ~ReadBothLineEnds();
  ReadBothLineEnds(const ReadBothLineEnds&) = delete;
  ReadBothLineEnds& operator=(const ReadBothLineEnds&) = delete;
};

// True while a scope is active on this thread.
[[nodiscard]] bool read_both_line_ends();

}  // namespace druv::xfh::seq
