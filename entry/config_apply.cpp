/*
 * Turns the typed settings of one open into bits and bytes of the caller's FileControl.
 * apply_settings runs the common group first, then the group chosen by the organisation byte, with
 * one Bits writer shared between them. An on/off setting of kNotGiven changes nothing, a few
 * indexed settings only fill a field that is still 0, and the two lock switches are applied after
 * their tags so that they win. For indexed files the key definition block that the record points
 * to can change as well.
 */
#include "entry/config_apply.h"

#include <algorithm>

#include "druv/filecontrol.h"
#include "platform/endian.h"
#include "xfh/key_definition.h"

namespace druv::entry {
namespace {

constexpr std::uint8_t kTraceFile = 0x02;         // flags_59
constexpr std::uint8_t kRetryFromRunTime = 0x01;  // flags_59
constexpr std::uint8_t kKeyCheckOff = 0x04;       // flags_5f
constexpr std::uint8_t kLockType1 = 0x80;         // config_flags_5b
constexpr std::uint8_t kLockType2 = 0x20;
constexpr std::uint8_t kNfsHp = 0x04;
constexpr std::uint8_t kNfsOther = 0x08;
constexpr std::uint8_t kRunUnitLockDetectOff = 0x10;
constexpr std::uint8_t kConvertDbSpace = 0x01;  // flags_23
constexpr std::uint8_t kMainframePrintFormat = 11;
constexpr std::size_t kKeyCountOffset = 6;
constexpr std::size_t kKeyCompressionOffset = 5;
constexpr std::uint16_t kMostKeys = 255;
constexpr std::string_view kRunConfigurationFile = "RUN.CFG";

// Changes single bits of a FileControl byte from a three-state setting. It keeps a reference to
// the view, so the view must outlive it.
class Bits {
 public:
  explicit Bits(const xfh::FileControlView& fcd) : fcd_(fcd) {}

  // Reads the byte, changes the masked bits and writes it back: 0x28 with mask 0x20 becomes 0x08
  // when off, the other bits staying as they were.
  void put(std::size_t offset, std::uint8_t mask, bool on) const {
    const std::uint8_t b = fcd_.byte(offset);
    fcd_.set_byte(offset, on ? b | mask : b & static_cast<std::uint8_t>(~mask));
  }
  // On sets, off clears, not given leaves the bit.
  void on_sets(std::size_t offset, std::uint8_t mask, std::uint8_t state) const {
    if (state != kNotGiven) put(offset, mask, state == kOn);
  }
  // Off sets, on clears.
  void off_sets(std::size_t offset, std::uint8_t mask, std::uint8_t state) const {
    if (state != kNotGiven) put(offset, mask, state == kOff);
  }
  void set(std::size_t offset, std::uint8_t mask) const { put(offset, mask, true); }

 private:
  const xfh::FileControlView& fcd_;
};

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return up(x) == up(y);
  });
}

void apply_retry_lock(const FileSettings& s, const OpenFacts& facts,
                      const xfh::FileControlView& fcd, const Bits& bits) {
  if (s.retry_lock.mode == RetryMode::kNotGiven) return;
  // The count is stored before the next test, so lock_retry takes the configured number even when
  // the retry bit is then left alone.
  fcd.set_be16(DRUV_FC_LOCK_RETRY, s.retry_lock.count);
  if ((fcd.byte(DRUV_FC_FLAGS_59) & kRetryFromRunTime) != 0 && facts.retry_configured) return;
  switch (s.retry_lock.mode) {
    case RetryMode::kOn:
      bits.set(DRUV_FC_LOCK_FLAGS_18, DRUV_LF18_RETRY_RECORD_LOCK);
      break;
    case RetryMode::kOff:
      bits.put(DRUV_FC_LOCK_FLAGS_18, DRUV_LF18_RETRY_RECORD_LOCK, false);
      break;
    case RetryMode::kNoStatus:
      // When the access mode bit is set, the retry bit stays as it was; it is not cleared.
      if ((fcd.byte(DRUV_FC_ACCESS_MODE) & DRUV_ACCESS_CONVERT_STATUS) == 0) {
        bits.set(DRUV_FC_LOCK_FLAGS_18, DRUV_LF18_RETRY_RECORD_LOCK);
      }
      break;
    case RetryMode::kNotGiven:
      break;
  }
}

void apply_retry_open(const FileSettings& s, const xfh::FileControlView& fcd, const Bits& bits) {
  if (s.retry_open.mode == RetryMode::kNotGiven) return;
  fcd.set_be16(DRUV_FC_OPEN_RETRY, s.retry_open.count);
  // NOSTATUS counts as on here, since only kOff clears the bit. The count is stored in either
  // case.
  bits.put(DRUV_FC_LOCK_FLAGS_18, DRUV_LF18_RETRY_OPEN, s.retry_open.mode != RetryMode::kOff);
}

void apply_common(const FileSettings& s, const OpenFacts& facts, const xfh::FileControlView& fcd,
                  const Bits& bits) {
  if (!same_name(facts.resolved_name, kRunConfigurationFile)) {
    bits.on_sets(DRUV_FC_FLAGS_59, kTraceFile, s.trace);
  }
  bits.on_sets(DRUV_FC_LOCK_FLAGS_18, DRUV_LF18_SKIP_LOCKED, s.skip_lock);
  // This must follow the tag: a skip_lock of kOff clears the bit and the switch then sets it
  // again.
  if (facts.switches.skip_lock) bits.set(DRUV_FC_LOCK_FLAGS_18, DRUV_LF18_SKIP_LOCKED);
  apply_retry_lock(s, facts, fcd, bits);
  apply_retry_open(s, fcd, bits);
  bits.on_sets(DRUV_FC_OTHER_FLAGS_17, DRUV_OF17_RETRY_IN_SECONDS, s.retry_time);
  bits.on_sets(DRUV_FC_LOCK_FLAGS_19, DRUV_LF19_IGNORE_LOCKS_INPUT, s.ignore_lock);
  if (facts.switches.ignore_lock) bits.set(DRUV_FC_LOCK_FLAGS_19, DRUV_LF19_IGNORE_LOCKS_INPUT);
  if (s.data_compress.given) {
    fcd.set_byte(DRUV_FC_COMPRESSION, static_cast<std::uint8_t>(s.data_compress.value));
  }
  if (s.index_count.given) {
    fcd.set_byte(DRUV_FC_INDEX_CACHE_COUNT, static_cast<std::uint8_t>(s.index_count.value));
  }
  bits.off_sets(DRUV_FC_CONFIG_FLAGS_5B, kRunUnitLockDetectOff, s.run_unit_lock_detect);
  // open_input_shared starts as kOff in FileSettings, not kNotGiven, so by default this line
  // clears the bit even if the program had set it.
  bits.on_sets(DRUV_FC_OPEN_FLAGS_16, DRUV_OF16_INPUT_SHARED, s.open_input_shared);
  // Type 2 passes both tests and sets 0x80 and 0x20, together 0xA0. Type 0 leaves both bits as
  // they are.
  if (s.lock_type >= 1) bits.set(DRUV_FC_CONFIG_FLAGS_5B, kLockType1);
  if (s.lock_type == 2) bits.set(DRUV_FC_CONFIG_FLAGS_5B, kLockType2);
  if (s.nfs_file_lock == NfsFileLock::kHp) bits.set(DRUV_FC_CONFIG_FLAGS_5B, kNfsHp);
  if (s.nfs_file_lock == NfsFileLock::kOther) bits.set(DRUV_FC_CONFIG_FLAGS_5B, kNfsOther);
  bits.off_sets(DRUV_FC_OPEN_FLAGS_16, DRUV_OF16_READ_SEMAPHORE_OFF, s.read_sema);
  bits.on_sets(DRUV_FC_CONFIG_FLAGS_5D, DRUV_CF5D_WRITE_THROUGH, s.write_thru);
  bits.on_sets(DRUV_FC_OTHER_FLAGS_17, DRUV_OF17_START_RELEASES_LOCKS, s.start_unlock);
  if (s.file_max_size == 4) bits.set(DRUV_FC_OTHER_FLAGS_17, DRUV_OF17_4_BYTE_SIZE_LIMIT);
}

void put_delimiter(RecordDelimiter d, const Bits& bits) {
  if (d != RecordDelimiter::kNotGiven) {
    bits.put(DRUV_FC_STATUS_FLAGS_21, DRUV_SF21_LF_ONLY, d == RecordDelimiter::kLf);
  }
}

void put_buffer(const OptionalNumber& size, const xfh::FileControlView& fcd) {
  if (size.given) fcd.set_byte(DRUV_FC_DATA_BUFFER_CODE, buffer_size_code(size.value));
}

void apply_sequential(const FileSettings& s, const OpenFacts& facts,
                      const xfh::FileControlView& fcd, const Bits& bits) {
  bits.on_sets(DRUV_FC_OPEN_FLAGS_16, DRUV_OF16_SUPPRESS_ADVANCING, s.suppress_adv);
  bits.on_sets(DRUV_FC_FLAGS_23, kConvertDbSpace, s.convert_db_space);
  put_buffer(s.seq_data_buffer, fcd);
  // Off acts like not given here: the format byte keeps its value.
  if (s.mainframe_print == kOn) fcd.set_byte(DRUV_FC_FILE_FORMAT, kMainframePrintFormat);
  bits.on_sets(DRUV_FC_OPEN_FLAGS_16, DRUV_OF16_EXPAND_POSITIONING, s.expand_positioning);
  if (facts.switches.lf_only_marker) bits.set(DRUV_FC_STATUS_FLAGS_21, DRUV_SF21_LF_ONLY_MARKER);
}

void apply_line_sequential(const FileSettings& s, const Bits& bits) {
  bits.on_sets(DRUV_FC_STATUS_FLAGS_21, DRUV_SF21_NULL_INSERTION, s.insert_null);
  bits.off_sets(DRUV_FC_STATUS_FLAGS_21, DRUV_SF21_KEEP_TRAILING_SPACES, s.strip_space);
  bits.off_sets(DRUV_FC_STATUS_FLAGS_21, DRUV_SF21_NO_SPACE_FILL, s.space_fill);
  bits.on_sets(DRUV_FC_STATUS_FLAGS_21, DRUV_SF21_TAB_INSERTION, s.insert_tab);
  bits.off_sets(DRUV_FC_STATUS_FLAGS_21, DRUV_SF21_NO_TAB_EXPANSION, s.expand_tab);
  put_delimiter(s.ls_rec_delim, bits);
}

void apply_relative(const FileSettings& s, const xfh::FileControlView& fcd, const Bits& bits) {
  put_delimiter(s.rel_rec_delim, bits);
  put_buffer(s.rel_data_buffer, fcd);
}

// Works on the block the record points to, outside FileControl itself; without such a block
// nothing is changed.
void compress_keys(std::uint8_t flags, const xfh::FileControlView& fcd) {
  std::uint8_t* block = fcd.pointer(DRUV_FC_KEY_DEFINITIONS);
  if (block == nullptr) return;
  // The count is stored big-endian and is capped, so the bytes 01 2C, which make 300, lead to 255
  // passes.
  const std::uint16_t keys = std::min(platform::load_be16(block + kKeyCountOffset), kMostKeys);
  for (std::uint16_t k = 0; k < keys; ++k) {
    block[xfh::kKeyBlockHeaderSize + k * xfh::kKeyEntrySize + kKeyCompressionOffset] = flags;
  }
}

void apply_indexed(const FileSettings& s, const xfh::FileControlView& fcd, const Bits& bits) {
  if (s.key_compress.given) compress_keys(static_cast<std::uint8_t>(s.key_compress.value), fcd);
  // A format the program has chosen is kept. Only 0 takes the setting, which is 3 unless
  // configured otherwise.
  if (fcd.byte(DRUV_FC_FILE_FORMAT) == 0) fcd.set_byte(DRUV_FC_FILE_FORMAT, s.idx_format);
  if (s.idx_data_buffer.given) {
    // With the record flag set, the configured number only switches the calculation on: a maximum
    // record length of 200 gives 800 whatever was configured. The largest result, 4 x 65535, fits
    // 32 bits.
    const bool from_record = (fcd.byte(DRUV_FC_FLAGS_5E) & DRUV_F5E_BUFFER_FROM_RECORD) != 0;
    const std::uint32_t size =
        from_record ? 4u * fcd.be16(DRUV_FC_MAX_RECORD_LENGTH) : s.idx_data_buffer.value;
    fcd.set_byte(DRUV_FC_DATA_BUFFER_CODE, buffer_size_code(size));
  }
  bits.off_sets(DRUV_FC_FLAGS_5F, kKeyCheckOff, s.key_check);
  if (fcd.byte(DRUV_FC_NODE_SIZE_CODE) == 0) {
    fcd.set_byte(DRUV_FC_NODE_SIZE_CODE, s.node_size_code);
  }
  if (s.file_pointer_size != 0) {
    // A size of 8 sets the bit and any other non-zero size clears it, while 0 never gets here.
    bits.put(DRUV_FC_OTHER_FLAGS_17, DRUV_OF17_8_BYTE_POINTERS, s.file_pointer_size == 8);
  }
  bits.off_sets(DRUV_FC_OPEN_FLAGS_16, DRUV_OF16_FAST_READ_OFF, s.fast_read);
}

}  // namespace

void apply_settings(const FileSettings& settings, const OpenFacts& facts,
                    const xfh::FileControlView& fcd) {
  const Bits bits(fcd);
  apply_common(settings, facts, fcd, bits);
  // Line sequential files take the sequential group and then their own. An organisation not listed
  // gets the common settings only.
  switch (fcd.byte(DRUV_FC_ORGANIZATION)) {
    case DRUV_ORG_LINE_SEQUENTIAL:
      apply_sequential(settings, facts, fcd, bits);
      apply_line_sequential(settings, bits);
      break;
    case DRUV_ORG_RECORD_SEQUENTIAL:
      apply_sequential(settings, facts, fcd, bits);
      break;
    case DRUV_ORG_RELATIVE:
      apply_relative(settings, fcd, bits);
      break;
    case DRUV_ORG_INDEXED:
      apply_indexed(settings, fcd, bits);
      break;
    default:
      break;
  }
}

}  // namespace druv::entry
