/*
 * Turns a command line into one of two jobs, building a data file from a manifest or dumping an
 * existing file, and reports the result as an exit code. Both jobs first read their whole input
 * into memory and send their messages to the streams the caller passes in. A build runs in memory
 * before the output is opened, so a manifest that is refused leaves an existing output file as it
 * was.
 */
#include "tools/datafile/DataWinCommand.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/datafile/DataFileDump.h"
#include "tools/datafile/DataFileWriter.h"
#include "tools/datafile/Manifest.h"

namespace datafile {
namespace {

const char USAGE[] =
    "usage: datawin build <manifest.json> <output file>\n"
    "       datawin dump <file>\n";

bool ReadWhole(const std::string& path, std::string& data, std::ostream& err) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err << "datawin: cannot read " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    data.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) {
        err << "datawin: error while reading " << path << "\n";
        return false;
    }
    return true;
}

// Splits at '/' only: "a/b.json" gives "a", "b.json" gives "." and "/b.json" gives "/", so a "/"
// and a name can be added to each result.
std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int Build(const std::string& manifestPath, const std::string& outputPath, std::ostream& out,
          std::ostream& err) {
    std::string manifest;
    if (!ReadWhole(manifestPath, manifest, err)) return 2;
    std::vector<uint8_t> file;
    std::string error;
    std::vector<ExternalPageFile> pages;
    if (!BuildFromManifest(manifest, DirectoryOf(manifestPath), file, error, &pages)) {
        err << "datawin: " << manifestPath << ": " << error << "\n";
        return 1;
    }
    std::ofstream o(outputPath, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    o.close();
    // Tested after close(), because buffered bytes may reach the disk only then; this one test
    // covers a failed open, write or flush.
    if (!o) {
        err << "datawin: cannot write " << outputPath << "\n";
        return 1;
    }
    out << "datawin: wrote " << outputPath << " (" << file.size() << " bytes)\n";
    // Page files kept outside the data file go beside it.
    const std::string folder = DirectoryOf(outputPath);
    for (const ExternalPageFile& p : pages) {
        std::string path = folder + "/" + p.path;
        // The debug symbols are named after the output and not after their entry: "out/game.win"
        // gives "out/game.qxdebug".
        if (p.path == kDebugSymbolsPath) {
            path = outputPath;
            const size_t dot = path.rfind('.');
            const size_t slash = path.find_last_of("/\\");
            // A dot counts only behind the last separator, so "v1.2/game" keeps its folder and
            // becomes "v1.2/game.qxdebug".
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
            path += ".qxdebug";
        }
        std::error_code ec;
        // The error code is not looked at, since a folder that could not be made shows up as a
        // failed write below.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(p.bytes.data()), std::streamsize(p.bytes.size()));
        f.close();
        if (!f) {
            err << "datawin: cannot write " << path << "\n";
            return 1;
        }
        out << "datawin: wrote " << path << " (" << p.bytes.size() << " bytes)\n";
    }
    return 0;
}

int Dump(const std::string& path, std::ostream& out, std::ostream& err) {
    std::string data;
    if (!ReadWhole(path, data, err)) return 2;
    DumpSummary s = DumpDataFile(reinterpret_cast<const uint8_t*>(data.data()), data.size(), out);
    return s.errors ? 1 : 0;
}

}  // namespace

int DataWin_Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const std::string command = argc > 1 ? argv[1] : "";
    // argc counts the program name too; a wrong count falls through to the usage text, like an
    // unknown command.
    if (command == "build" && argc == 4) return Build(argv[2], argv[3], out, err);
    if (command == "dump" && argc == 3) return Dump(argv[2], out, err);
    err << USAGE;
    return 2;
}

}  // namespace datafile
