#pragma once

// The command-line options of Tavik's programs as a table: one row per
// option, read by one parser and shown by one help text, so that tavik and
// tavik serve take their options alike.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavik {

// One row per option, in the order the help lists them. `name` is "-X" for a
// short option (its value as "-X VALUE" or "-XVALUE") or "--name" for a long
// one ("--name VALUE" or "--name=VALUE"); `value` names the option's
// argument, empty when it takes none. `apply` applies the value to the
// options; false (with `error` set) when the value is not acceptable.
template <class Options>
struct OptionSpec {
  std::string_view name;
  std::string_view value;
  std::string_view help;
  bool (*apply)(std::string_view value, Options& options, std::string& error);
};

// What to do with a word that is no option.
enum class OtherWords { kIgnore, kRefuse };

// Reads the arguments into `options`. Everything after "--" is ignored.
// Returns an error text, empty when the arguments were fine.
template <class Options>
std::string ParseOptionTable(int argc, char** argv, std::span<const OptionSpec<Options>> table,
                             Options& options, OtherWords other_words = OtherWords::kIgnore) {
  const auto is_long = [](const OptionSpec<Options>& option) {
    return option.name.starts_with("--");
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (!arg.starts_with('-')) {
      if (other_words == OtherWords::kIgnore) continue;
      return "unexpected argument '" + std::string(arg) + "'";
    }
    const OptionSpec<Options>* found = nullptr;
    std::optional<std::string_view> value;
    for (const OptionSpec<Options>& option : table) {
      if (arg == option.name) {
        found = &option;
      } else if (arg.starts_with(option.name) && !option.value.empty()) {
        // A value attached to the name: "--seed=5", "-Cdir".
        const std::string_view rest = arg.substr(option.name.size());
        if (!is_long(option)) {
          value = rest;
        } else if (rest.starts_with('=')) {
          value = rest.substr(1);
        } else {
          continue;
        }
        found = &option;
      } else if (is_long(option) && arg.starts_with(std::string(option.name) + "=")) {
        return std::string(option.name) + " takes no value";
      }
      if (found != nullptr) break;
    }
    if (found == nullptr) return "unknown option '" + std::string(arg) + "'";
    if (!found->value.empty() && !value) {
      if (i + 1 >= argc) {
        return std::string(found->name) + " needs a value (" + std::string(found->value) + ")";
      }
      value = argv[++i];
    }
    std::string error;
    if (!found->apply(value.value_or(""), options, error)) return error;
  }
  return "";
}

// "Usage: PROGRAM [OPTION VALUE]...", the description, then each option
// with its help, the help starting in column `help_column` (and its further
// lines too).
template <class Options>
std::string OptionUsage(std::string_view program, std::span<const OptionSpec<Options>> table,
                        std::string_view description, size_t help_column) {
  // The synopsis, wrapped before column 80 under its first option.
  const std::string head = "Usage: " + std::string(program);
  std::string usage = head;
  size_t line_start = 0;
  for (const OptionSpec<Options>& option : table) {
    std::string item = "[" + std::string(option.name);
    if (!option.value.empty()) item += " " + std::string(option.value);
    item += "]";
    if (usage.size() - line_start + 1 + item.size() > 79) {
      usage += "\n";
      line_start = usage.size();
      usage.append(head.size(), ' ');
    }
    usage += " " + item;
  }
  usage += "\n\n";
  usage += description;
  usage += "\nOptions:\n";
  for (const OptionSpec<Options>& option : table) {
    std::string head = "  " + std::string(option.name);
    if (!option.value.empty()) head += " " + std::string(option.value);
    head.resize(std::max(help_column, head.size() + 2), ' ');
    usage += head;
    for (const char c : option.help) {
      usage += c;
      if (c == '\n') usage.append(help_column, ' ');
    }
    usage += '\n';
  }
  return usage;
}

// A whole decimal number from `low` to `high`, without sign or blanks.
inline std::optional<uint64_t> ParseWholeNumber(std::string_view text, uint64_t low,
                                                uint64_t high) {
  uint64_t number = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, number);
  if (text.empty() || failure != std::errc() || stop != end || number < low || number > high) {
    return std::nullopt;
  }
  return number;
}

// The appliers of the options that the programs share, for any Options with
// the members they set: -C (directories), --seed (seed), --trace (trace),
// --help (help) and --version (version).
template <class Options>
bool ApplyDirectory(std::string_view value, Options& options, std::string&) {
  options.directories.emplace_back(value);
  return true;
}

template <class Options>
bool ApplySeed(std::string_view value, Options& options, std::string& error) {
  options.seed = ParseWholeNumber(value, 0, UINT64_MAX);
  if (!options.seed) {
    error = "--seed needs a whole number from 0 to 18446744073709551615, not '" +
            std::string(value) + "'";
  }
  return options.seed.has_value();
}

template <class Options>
bool ApplyTrace(std::string_view value, Options& options, std::string&) {
  options.trace = std::string(value);
  return true;
}

template <class Options>
bool ApplyStore(std::string_view value, Options& options, std::string& error) {
  if (value.empty()) {
    error = "--store needs a connection URL (postgresql://...)";
    return false;
  }
  options.store = std::string(value);
  return true;
}

// The help of --store, alike for every program that takes it.
inline constexpr std::string_view kStoreHelp =
    "keep the memory in the PostgreSQL database that URL names (a\n"
    "libpq connection URI, postgresql://USER@HOST/DB; a password from\n"
    "PGPASSFILE or ~/.pgpass, TLS by sslmode) instead of the data\n"
    "files; tavik-init --store URL makes it ready";

template <class Options>
bool ApplyHelp(std::string_view, Options& options, std::string&) {
  return options.help = true;
}

template <class Options>
bool ApplyVersion(std::string_view, Options& options, std::string&) {
  return options.version = true;
}

// The opening that the programs' command lines share: reads the arguments
// into `options` and answers a bad one ("PROGRAM: what is wrong" and "Try
// 'PROGRAM --help'." on stderr, status 2), --help (`usage()` on stdout) and
// --version ("PROGRAM VERSION"). The status to exit with when the program
// ends there; nullopt when it goes on.
template <class Options>
std::optional<int> TakeCommandLine(std::string_view program, std::string_view version, int argc,
                                   char** argv, std::span<const OptionSpec<Options>> table,
                                   Options& options, std::string (*usage)(),
                                   OtherWords other_words = OtherWords::kIgnore) {
  const auto name = [&] { return std::string(program); };
  if (const std::string error = ParseOptionTable<Options>(argc, argv, table, options, other_words);
      !error.empty()) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", name().c_str(), error.c_str(),
                 name().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", name().c_str(), std::string(version).c_str());
    return 0;
  }
  return std::nullopt;
}

}  // namespace tavik
