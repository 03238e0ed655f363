// The JSON manifest that `datawin build` turns into a game data file (the
// format is described in tools/datafile/README.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace datafile {

// Builds the file a manifest describes. baseDir resolves the relative paths
// of "data_file" entries. On failure returns false with a message that names
// the place in the manifest.
bool BuildFromManifest(std::string_view json, const std::string& baseDir, std::vector<uint8_t>& out,
                       std::string& error);
// The same, also giving the page files of external textures.
struct ExternalPageFile;
bool BuildFromManifest(std::string_view json, const std::string& baseDir, std::vector<uint8_t>& out,
                       std::string& error, std::vector<ExternalPageFile>* pageFiles);

}  // namespace datafile
