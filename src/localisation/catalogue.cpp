#include "localisation/catalogue.h"

namespace zv {

const std::vector<CatalogueEntry>& text_catalogue() {
    static const std::vector<CatalogueEntry> entries = {
        {"log_app_started", "{app} pokrenut."},
        {"log_no_output_folder", "Izlazna fascikla nije postavljena. Izaberi je pre prve obrade (Ctrl+S)."},
        {"log_output_folder", "Izlazna fascikla: {folder}"},
    };
    return entries;
}

}  // namespace zv
