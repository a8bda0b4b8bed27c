// The option parser and the help lines it prints.
#include "options.h"

#include <charconv>

namespace druvutil {
namespace {

// Parses a command line against a table of option specs and formats the same table as help text.
// parse_options walks the arguments once, looks each name up here and stores the value in a map,
// while other arguments go to the positionals in order. Values stay text until number() or
// parse_number converts them. The pointer returned here refers into the caller's specs, which must
// outlive its use.
const OptionSpec* find_spec(std::span<const OptionSpec> specs, std::string_view name) {
  for (const OptionSpec& s : specs)
    if (s.name == name) return &s;
  return nullptr;
}

}  // namespace

bool ParsedOptions::has(std::string_view name) const { return values_.find(name) != values_.end(); }

std::string ParsedOptions::value(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::string() : it->second;
}

std::optional<std::uint32_t> ParsedOptions::number(std::string_view name, std::uint32_t low,
                                                   std::uint32_t high, std::string& error) const {
  // An absent option reads as empty text and so gives the error message too; test has() first when
  // the option may be left out.
  const std::string text = value(name);
  auto n = parse_number(text, low, high);
  if (!n) {
    error = "--" + std::string(name) + " wants a number from " + std::to_string(low) + " to " +
            std::to_string(high) + ", not \"" + text + "\"";
  }
  return n;
}

std::optional<ParsedOptions> parse_options(std::span<const std::string_view> args,
                                           std::span<const OptionSpec> specs, std::string& error) {
  ParsedOptions parsed;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" counts as positional, and after "--" everything does, even words that begin with
    // dashes.
    if (options_ended || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      parsed.positionals_.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "-h") arg = "--help";
    if (arg.substr(0, 2) != "--") {
      error = "unknown option " + std::string(arg);
      return std::nullopt;
    }
    std::string_view name = arg.substr(2);
    std::optional<std::string_view> inline_value;
    // Splits at the first "=", so "--input=a=b" gives the value "a=b", and "--input=" gives an
    // empty value that still counts as given.
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      inline_value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const OptionSpec* spec = find_spec(specs, name);
    if (spec == nullptr) {
      error = "unknown option --" + std::string(name);
      return std::nullopt;
    }
    if (spec->value_name.empty()) {
      if (inline_value) {
        error = "--" + std::string(name) + " takes no value";
        return std::nullopt;
      }
      // A flag is stored with an empty value; has() sees it because the key exists.
      parsed.values_[std::string(name)] = "";
      continue;
    }
    if (!inline_value) {
      if (i + 1 >= args.size()) {
        error = "--" + std::string(name) + " wants a value (" + std::string(spec->value_name) + ")";
        return std::nullopt;
      }
      // The next argument is taken whatever it looks like, so "--input -" works and "--input
      // --help" makes "--help" the path.
      inline_value = args[++i];
    }
    // An option given twice keeps its last value.
    parsed.values_[std::string(name)] = std::string(*inline_value);
  }
  return parsed;
}

std::vector<OptionSpec> join_options(std::initializer_list<std::span<const OptionSpec>> lists) {
  std::vector<OptionSpec> all;
  for (auto list : lists) all.insert(all.end(), list.begin(), list.end());
  return all;
}

std::string options_help(std::span<const OptionSpec> specs) {
  std::string text;
  for (const OptionSpec& s : specs) {
    std::string left = "  --" + std::string(s.name);
    if (!s.value_name.empty()) left.append(" ").append(s.value_name);
    // The help text starts at column 26. "  --input PATH" has 14 characters and gets 12 spaces; a
    // left part of 26 or more puts its help on the next line, so the two never touch.
    if (left.size() < 26)
      left.resize(26, ' ');
    else
      left += "\n" + std::string(26, ' ');
    text += left + std::string(s.help) + "\n";
  }
  return text;
}

std::optional<std::uint32_t> parse_number(std::string_view text, std::uint32_t low,
                                          std::uint32_t high) {
  std::uint32_t n = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, n);
  // Requiring ptr to reach the end rejects "12a", and ec catches text with no digits as well as
  // numbers too large for 32 bits. A leading sign or space is refused too.
  if (text.empty() || ec != std::errc() || ptr != end || n < low || n > high) return std::nullopt;
  return n;
}

}  // namespace druvutil
