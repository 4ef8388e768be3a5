#include "config/config.h"

#include <thread>

namespace zv {

// Placeholder store until the configuration store lands.
Config default_config() { return Config::object(); }
std::vector<std::string> validate_config(Config&, std::optional<int>) { return {}; }
std::vector<std::string> validate_config(Config& cfg) { return validate_config(cfg, logical_cpu_count()); }
std::pair<Config, std::vector<std::string>> load_config() { return {default_config(), {}}; }
bool save_config(const Config&) { return false; }
std::optional<long long> to_integer(const Json& v) {
    if (v.is_number()) return static_cast<long long>(v.get<double>());
    return std::nullopt;
}
std::optional<double> to_real(const Json& v) {
    if (v.is_number()) return v.get<double>();
    return std::nullopt;
}
bool truthy(const Json& v) { return !v.is_null() && v != false; }
std::optional<int> logical_cpu_count() {
    unsigned n = std::thread::hardware_concurrency();
    if (n == 0) return std::nullopt;
    return static_cast<int>(n);
}

}  // namespace zv
