// The configuration record and its store, config.json.
//
// `Config` is an ordered JSON object: members keep their order of insertion,
// and members the defaults lack survive loading and saving.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zv {

using Json = nlohmann::ordered_json;
using Config = Json;

/// The schema version of config.json: 1 for files written before it was
/// stamped (no "config_version" member), 2 since the audio-book profile.
inline constexpr int CONFIG_SCHEMA_VERSION = 2;

/// A fresh record holding exactly the defaults (26 members in default order,
/// the last being "config_version").
Config default_config();

/// Repairs `cfg` in place and gives the warning texts in rule order.
/// `cpu_count` is the number of logical processors; nullopt when unknown.
std::vector<std::string> validate_config(Config& cfg, std::optional<int> cpu_count);
std::vector<std::string> validate_config(Config& cfg);

/// Reads config.json (config_path()) over the defaults and validates it. A
/// file of an earlier schema version first gains the built-in profiles its
/// tables lack; the entries it holds stay as the user left them.
std::pair<Config, std::vector<std::string>> load_config();

/// Writes the record through "config.json.tmp" and an atomic rename.
/// On failure prints "Greška pri snimanju configa: {e}" and gives false.
bool save_config(const Config& cfg);

// The value conversions the configuration's readers use.
/// Integer conversion: integers as they are, reals truncated, decimal texts,
/// true/false as 1/0; anything else gives nothing.
std::optional<long long> to_integer(const Json& v);
/// Real conversion: numbers, decimal texts, true/false as 1.0/0.0.
std::optional<double> to_real(const Json& v);
/// Truthiness: false, null, 0, 0.0, "", [] and {} are false.
bool truthy(const Json& v);

/// The number of logical processors; nullopt when it cannot be determined.
std::optional<int> logical_cpu_count();

}  // namespace zv
