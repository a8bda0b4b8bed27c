/*
 * Counts nested ReadBothLineEnds scopes per thread, so the end of an inner scope leaves the outer
 * one active.
 */
#include "xfh/seq/text_line_ends.h"

namespace druv::xfh::seq {
namespace {

thread_local int active_scopes = 0;

}  // namespace

ReadBothLineEnds::ReadBothLineEnds() { ++active_scopes; }
ReadBothLineEnds::~ReadBothLineEnds() { --active_scopes; }

bool read_both_line_ends() { return active_scopes > 0; }

}  // namespace druv::xfh::seq
