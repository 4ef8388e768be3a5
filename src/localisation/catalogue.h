// The catalogue of every text key with its Serbian default.
#pragma once

#include <string_view>
#include <vector>

namespace zv {

struct CatalogueEntry {
    std::string_view key;
    std::string_view serbian;
};

/// Every key the program looks up, in one list.
const std::vector<CatalogueEntry>& text_catalogue();

}  // namespace zv
