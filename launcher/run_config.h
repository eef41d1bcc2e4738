// The engine configuration run.toml, composed from g_settings and g_mods before every start.
#pragma once

#include <string>

// The whole run.toml text; writes nothing.
std::string compose_run_config();
// The body of a TOML basic string (no quotes) for any UTF-8 text: backslash, double quote and
// control characters are escaped, invalid UTF-8 becomes U+FFFD.
std::string toml_escape(const std::string& text);
// A Windows path as the body of a TOML basic string: its backslashes come out doubled.
std::string toml_escape_path(const std::wstring& path);
