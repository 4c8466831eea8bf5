// Draws the programs' menu icons into an icon theme folder:
//
//   menu_icons OUTPUT_FOLDER SIZE...
//
// writes OUTPUT_FOLDER/hicolor/<SIZE>x<SIZE>/apps/<name>.png for each size.

#include "Formats.h"
#include "MenuIcons.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const quvix::theme::Bytes& bytes)
{
    // An ofstream creates the file but not its parent folders, so these come first; folders
    // already there are no error.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // One check is enough for a failed open too: a write to a stream that did not open leaves it
    // failed.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

// Ends with 2 for a wrong call and 1 for a failure while drawing or writing. Sizes are handled in
// turn, so files of earlier sizes stay: "32 4" writes both 32x32 icons and then ends with 1.
int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    try {
        for (int i = 2; i < argc; ++i) {
            // Throws when the argument does not begin with a number or is too large for an int;
            // the catch below reports it.
            const int size = std::stoi(argv[i]);
            if (size < 8 || size > 1024)
                throw std::runtime_error(std::string("no icon size: ") + argv[i]);
            const std::string square = std::to_string(size) + "x" + std::to_string(size);
            const fs::path apps = fs::path(argv[1]) / "hicolor" / square / "apps";
            writeFile(apps / "quvix-readback.png",
                      quvix::theme::pngFileWithAlpha(quvix::menuicons::logViewer(size)));
            writeFile(apps / "quvix-update.png",
                      quvix::theme::pngFileWithAlpha(quvix::menuicons::updater(size)));
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}
