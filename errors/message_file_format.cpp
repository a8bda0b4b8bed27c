// The message-text formatter: a small printf over typed arguments.  Pure;
// any thread.
#include "errors/message_file_format.h"

#include <charconv>

namespace druv::rtcore {

namespace {

// Expands a message format over typed arguments. format_message copies plain characters and, at a
// percent sign, has parse_spec read the conversion and format_one pick the text, character or
// number path; these paths end in pad_and_append, which applies the width. A failure in parse_spec
// or format_one discards the whole result. kMaxField limits width and precision, which bounds the
// padding one conversion can add.
constexpr int kMaxField = 1024;

struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  int width = 0;
  int precision = -1;
  char conversion = 0;
};

// Reads up to four decimal digits; -1 when the number exceeds kMaxField.
int read_number(std::string_view format, std::size_t& pos) {
  int value = 0;
  while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9') {
    value = value * 10 + (format[pos++] - '0');
    // Tested after each digit, so value is at most 1024 before the next multiplication and the int
    // cannot overflow. Without digits the result is 0, so "%.s" means precision 0.
    if (value > kMaxField) return -1;
  }
  return value;
}

// Parses the part of a conversion after "%" and the position prefix.
bool parse_spec(std::string_view format, std::size_t& pos, Spec& spec) {
  // A leading 0 is taken here as a flag, so "%05d" gives zero fill and width 5.
  for (; pos < format.size(); ++pos) {
    char c = format[pos];
    if (c == '-')
      spec.left = true;
    else if (c == '+')
      spec.plus = true;
    else if (c == ' ')
      spec.space = true;
    else if (c == '#')
      spec.alternate = true;
    else if (c == '0')
      spec.zero = true;
    else
      break;
  }
  spec.width = read_number(format, pos);
  if (spec.width < 0) return false;
  if (pos < format.size() && format[pos] == '.') {
    ++pos;
    spec.precision = read_number(format, pos);
    if (spec.precision < 0) return false;
  }
  while (pos < format.size() &&
         std::string_view("hlLqjzt").find(format[pos]) != std::string_view::npos)
    ++pos;
  if (pos >= format.size()) return false;
  spec.conversion = format[pos++];
  // A "*" is not read as a width; it arrives here as the conversion and is refused.
  return std::string_view("diuxXocs").find(spec.conversion) != std::string_view::npos;
}

void pad_and_append(std::string& out, std::string_view prefix, std::string_view body,
                    const Spec& spec, bool zero_pad) {
  std::size_t length = prefix.size() + body.size();
  std::size_t fill = spec.width > 0 && static_cast<std::size_t>(spec.width) > length
                         ? static_cast<std::size_t>(spec.width) - length
                         : 0;
  if (spec.left) {
    out.append(prefix).append(body).append(fill, ' ');
  } else if (zero_pad) {
    // The prefix goes before the zeros: -42 in width 6 gives "-00042", while the space fill below
    // gives "   -42".
    out.append(prefix).append(fill, '0').append(body);
  } else {
    out.append(fill, ' ').append(prefix).append(body);
  }
}

void format_text(std::string& out, const Spec& spec, std::string_view text) {
  if (spec.precision >= 0 && text.size() > static_cast<std::size_t>(spec.precision))
    text = text.substr(0, static_cast<std::size_t>(spec.precision));
  pad_and_append(out, {}, text, spec, false);
}

std::string_view digits_of(std::uint64_t value, int base, bool upper, char (&buffer)[32]) {
  // A 64-bit value needs at most 22 digits, in octal, so 32 bytes suffice. The returned view
  // points into the caller's buffer.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  std::string_view digits(buffer, static_cast<std::size_t>(result.ptr - buffer));
  if (upper) {
    for (char* p = buffer; p < result.ptr; ++p)
      if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return digits;
}

void format_number(std::string& out, const Spec& spec, const FormatArg* arg) {
  std::uint64_t bits = arg != nullptr ? arg->bits() : 0;
  bool is_signed = spec.conversion == 'd' || spec.conversion == 'i';
  bool negative = false;
  std::uint64_t magnitude = bits;
  if (is_signed && arg != nullptr && arg->kind() == FormatArg::Kind::kSigned &&
      static_cast<std::int64_t>(bits) < 0) {
    negative = true;
    // Unsigned negation also works for the lowest 64-bit value, whose magnitude has no signed
    // form.
    magnitude = 0 - bits;
  } else if (!is_signed && arg != nullptr && arg->kind() == FormatArg::Kind::kSigned) {
    magnitude = static_cast<std::uint32_t>(bits);  // as the C library shows an int
  }
  int base = spec.conversion == 'o'                               ? 8
             : (spec.conversion == 'x' || spec.conversion == 'X') ? 16
                                                                  : 10;
  char buffer[32];
  std::string_view digits = digits_of(magnitude, base, spec.conversion == 'X', buffer);
  // As in C, zero with precision 0 prints no digits.
  if (spec.precision == 0 && magnitude == 0) digits = {};
  std::string body;
  if (spec.precision > 0 && digits.size() < static_cast<std::size_t>(spec.precision))
    body.append(static_cast<std::size_t>(spec.precision) - digits.size(), '0');
  body.append(digits);
  std::string_view prefix;
  if (negative)
    prefix = "-";
  else if (is_signed && spec.plus)
    prefix = "+";
  else if (is_signed && spec.space)
    prefix = " ";
  if (spec.alternate && magnitude != 0 && base == 16) prefix = spec.conversion == 'X' ? "0X" : "0x";
  // Octal gets one leading 0 unless the precision has supplied it: 8 gives "010" with "%#o" and
  // also with "%#.3o".
  if (spec.alternate && base == 8 && (body.empty() || body[0] != '0'))
    body.insert(body.begin(), '0');
  // An explicit precision or the left flag switches the zero fill off, as in C.
  pad_and_append(out, prefix, body, spec, spec.zero && !spec.left && spec.precision < 0);
}

bool format_one(std::string& out, const Spec& spec, const FormatArg* arg) {
  if (spec.conversion == 's') {
    if (arg == nullptr || arg->kind() == FormatArg::Kind::kText) {
      format_text(out, spec, arg != nullptr ? arg->text_value() : std::string_view{});
    } else if (arg->kind() == FormatArg::Kind::kCharacter) {
      char c = static_cast<char>(arg->bits());
      format_text(out, spec, std::string_view(&c, 1));
    } else {
      Spec plain = spec;
      plain.conversion = arg->kind() == FormatArg::Kind::kSigned ? 'd' : 'u';
      // For a number the precision would mean a minimum of digits, not a cut, so it is dropped.
      plain.precision = -1;
      format_number(out, plain, arg);
    }
    return true;
  }
  if (arg != nullptr && arg->kind() == FormatArg::Kind::kText) return false;
  if (spec.conversion == 'c') {
    char c = arg != nullptr ? static_cast<char>(arg->bits()) : '\0';
    pad_and_append(out, {}, std::string_view(&c, 1), spec, false);
    return true;
  }
  format_number(out, spec, arg);
  return true;
}

}  // namespace

std::optional<std::string> format_message(std::string_view format, std::span<const FormatArg> args,
                                          FormatOptions options) {
  std::string out;
  std::size_t next = 0;
  std::size_t pos = 0;
  while (pos < format.size()) {
    char c = format[pos++];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (pos < format.size() && format[pos] == '%') {
      out.push_back('%');
      ++pos;
      continue;
    }
    std::size_t index = next;
    // Without positions, "%1$s" is read as width 1 and conversion "$", and the format fails.
    if (options.positions && pos + 1 < format.size() && format[pos] >= '1' && format[pos] <= '9' &&
        format[pos + 1] == '$') {
      index = static_cast<std::size_t>(format[pos] - '1');
      pos += 2;
    }
    Spec spec;
    if (!parse_spec(format, pos, spec)) return std::nullopt;
    const FormatArg* arg = index < args.size() ? &args[index] : nullptr;
    if (!format_one(out, spec, arg)) return std::nullopt;
    // Continues from the selected argument: with positions, the second conversion in "%2$s %s"
    // takes argument 3.
    next = index + 1;
    // Stops once the result is long enough; the rest of the format is not examined, so a bad
    // conversion there does not make the call fail.
    if (out.size() >= options.max_output) break;
  }
  if (out.size() > options.max_output) out.resize(options.max_output);
  return out;
}

}  // namespace druv::rtcore
