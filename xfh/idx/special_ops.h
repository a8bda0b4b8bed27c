// The 00 xx special operations of an open indexed file that work on its
// key index: the position of a record in the order of the key of reference
// as a percentage (00 13) and positioning at a percentage (00 14).
//
// 00 13: the record at record_address is read and its value of the key of
// reference built; from the root down, each node of n entries adds f x
// scale / n to a sum (f: in a node above the leaves the first entry not
// lower than the value, in the leaf the first such entry pointing to the
// record; the last entry when none is) and divides the scale (10000 at the
// root) by n.  (sum + 50) / 100, 0 to 100, goes to FileControl byte 0x20.
// 00 14: P = byte 0x20 x 100; in each node i = n x P / 10000 (n - 1 when it
// reaches n), w = 10000 / n, P = (P - w x i) x 10000 / w; the leaf entry i
// becomes the position, so that the next READ NEXT returns its record.  An
// empty key answers "23".
//
// The legacy operations fill the block at key_definitions in native
// (little-endian) byte order.  01 30: number of keys (0x8000 added for
// variable-length records in formats 3 and up, offset 0), maximum record
// length (2), the header's node-size field (4), and at 6 (4 bytes) the end
// of data for variable-length files, for fixed-length ones the slots less
// the free slots (listed and cached).  01 31: the key numbered in
// key_of_reference ("39" for a bad number): flags (duplicates in bit 0, the
// compression flags shifted left by one), component count, then per
// component offset (2), length (2), type (1), zero (1).
//
// Other 00 xx and 01 xx codes answer 9/161.  Threads: the core handler is not entered
// on two threads at once.
#pragma once

#include "xfh/idx/op_state.h"

namespace druv::xfh::idx {

void special_indexed(IndexedCall& ic);
void legacy_indexed(IndexedCall& ic);

}  // namespace druv::xfh::idx
