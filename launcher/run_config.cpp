#include "run_config.h"

std::string compose_run_config() { return {}; }

std::string toml_escape(const std::string& text) { return text; }

std::string toml_escape_path(const std::wstring&) { return {}; }
