// The option parser of druvutil's commands.  A command lists its options
// (name, whether it takes a value, the value's name and a help line); the
// parser accepts "--name value", "--name=value", flags, "--" to end the
// options and positional arguments anywhere else.  "-h" is "--help".
//
// Threads: pure functions and values.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace druvutil {

struct OptionSpec {
  std::string_view name;        // without the leading "--"
  std::string_view value_name;  // empty for a flag
  std::string_view help;
};

class ParsedOptions {
 public:
  bool has(std::string_view name) const;
  // The value of an option given with a value ("" when absent).
  std::string value(std::string_view name) const;
  const std::vector<std::string>& positionals() const { return positionals_; }

  // Fills `error` with a message naming the option when the value is not a
  // decimal number within [low, high].
  std::optional<std::uint32_t> number(std::string_view name, std::uint32_t low, std::uint32_t high,
                                      std::string& error) const;

 private:
  friend std::optional<ParsedOptions> parse_options(std::span<const std::string_view>,
                                                    std::span<const OptionSpec>, std::string&);
  std::map<std::string, std::string, std::less<>> values_;
  std::vector<std::string> positionals_;
};

// nullopt and a message in `error` for an unknown option or a missing value.
std::optional<ParsedOptions> parse_options(std::span<const std::string_view> args,
                                           std::span<const OptionSpec> specs, std::string& error);

// The options of several lists, in order.
std::vector<OptionSpec> join_options(std::initializer_list<std::span<const OptionSpec>> lists);

// The option lines of a command's help, one per option, aligned.
std::string options_help(std::span<const OptionSpec> specs);

// A decimal number within [low, high], or nullopt.
std::optional<std::uint32_t> parse_number(std::string_view text, std::uint32_t low,
                                          std::uint32_t high);

}  // namespace druvutil
