// The key table of the configuration file: for each "#KEY:" line the field
// it fills and the rule by which the value is taken; the same table drives
// the writing of word sets.
//
// Reading rules (value = the text after the key's colon):
//   Number        decimal, atoi-like (ConfigNumber); optional range with an
//                 out-of-range action: a fallback value, ignore (keep the
//                 old value), or skip with a logged "... Setting skipped."
//   FlagNonZero   on when the number is not 0
//   FlagIsOne     on only when the number is exactly 1
//   Text*         as is / empty clears / empty ignored / short (0 or 1 byte)
//                 ignored / short clears; cut to the field's capacity
//   WordSet       every flag off, then, for a value longer than 1 byte, each
//                 flag whose word occurs in the value (case-sensitive) on
//   Special       a handler of its own (OUTPUT, MAPACCENTS, passwords, ...)
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/engine_config.h"

class ConfigLineSource;

// What a key handler may need beyond its value.
struct ConfigReadContext {
  ConfigLineSource& in;
  int version;  // 4..7
};

struct WordFlag {
  const char* word;
  uint8_t& (*flag)(EngineConfig&);
  bool readOnly;  // an alias that is read but never written ("SCANNED")
};

struct WordSetInfo {
  std::span<const WordFlag> words;  // in the order they are written
};

enum class KeyRule : uint8_t {
  Number,
  NumberElse,    // out of range: the fallback value
  NumberIgnore,  // out of range: keep the old value
  NumberSkip,    // out of range: keep the old value and log the message
  FlagNonZero,
  FlagIsOne,
  TextAsIs,
  TextEmptyClears,
  TextEmptyIgnored,
  TextShortIgnored,
  TextShortClears,
  WordSet,
  Special,
};

struct KeySpec {
  const char* key;  // "#KEY:"
  KeyRule rule;
  int32_t EngineConfig::*number = nullptr;
  uint8_t EngineConfig::*flag = nullptr;  // the flag, or a limit's in-use flag
  std::span<char> (*text)(EngineConfig&) = nullptr;
  const WordSetInfo* words = nullptr;
  void (*special)(ConfigReadContext&, std::string_view value) = nullptr;
  int64_t low = INT32_MIN;
  int64_t high = INT32_MAX;
  int32_t fallback = 0;
  const char* skipMessage = nullptr;
};

// Every key of versions 4 to 7 (blocks excluded).
std::span<const KeySpec> ConfigKeyTable();

// The entry whose key the line begins with, or null.
const KeySpec* FindConfigKey(std::string_view line);

// Applies one key line's value by its rule.
void ApplyConfigKey(const KeySpec& spec, ConfigReadContext& ctx, std::string_view value);

// Word sets, for the writer.
extern const WordSetInfo kIndexOptionWords;
extern const WordSetInfo kIndexHtml5Words;
extern const WordSetInfo kResultOptionWords;
extern const WordSetInfo kLogOptionWords;

// "WORD|" for each flag of the set that is on, in the set's order.
std::string WordSetValue(const WordSetInfo& set);
