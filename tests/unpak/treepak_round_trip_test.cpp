// Images that treepak builds, read back by unpak: every density, every DOS
// kind, ATR and XFD, whole trees and numbered single-directory sets, data
// disks and disks with DOS files. Each image, and its DCM, SCP (where the
// geometry allows) and DI copies made by imorph, is listed, checked clean
// and extracted; what comes out is the source tree under its Atari names,
// byte for byte, with the SpartaDOS dates.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "fs_fixtures.h"
#include "host_time.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;

/// One file as the disk should give it back: its Atari path, its bytes and
/// (SpartaDOS only; 0 otherwise) the modification time of the extracted copy.
using Expected = std::tuple<std::string, Bytes, std::time_t>;

struct Geometry {
    char letter;
    std::uint32_t n, s;
    const char* name;  ///< as unpak's last line names it
};

constexpr Geometry kGeometries[] = {
    {'S', 720, 128, "single density"}, {'M', 1040, 128, "medium density"},
    {'D', 720, 256, "double density"}, {'Q', 1440, 256, "quad density"},
    {'7', 2880, 256, "720 KB"},        {'1', 5760, 256, "1.44 MB"},
    {'H', 65535, 256, "16 MB"},
};

const Geometry& geometryOf(char letter) {
    for (const Geometry& g : kGeometries)
        if (g.letter == letter) return g;
    throw std::logic_error("no such density");
}

bool isSparta(char format) {
    return format == 'B' || format == 'S' || format == 'X' || format == 'Y';
}

using hosttime::localTime;

struct Case {
    char density;
    char kind;      ///< A or X
    char format;    ///< D M O B S X Y
    char subdirs;   ///< Y or N
    bool several;   ///< files enough for more than one image (flat and single-directory builds)
    bool dosFiles;  ///< a DOS folder with BOOTCODE, DOS.SYS (and DUP.SYS) and "Write DOS Files"
};

std::string nameOf(const Case& c) {
    std::string name{c.density, c.kind, c.format, c.subdirs};
    if (c.several) name += "+several";
    if (c.dosFiles) name += "+dos";
    return name;
}

const Case kCases[] = {
    // DOS 2.5: S, M and D only.
    {'S', 'A', 'D', 'N', true, false},
    {'M', 'X', 'D', 'N', false, false},
    {'D', 'A', 'D', 'Y', false, false},
    {'D', 'A', 'D', 'N', true, true},
    // MYDOS and "Your Own MYDOS".
    {'S', 'X', 'M', 'N', false, false},
    {'M', 'A', 'M', 'N', true, false},
    {'D', 'X', 'M', 'N', false, false},
    {'Q', 'A', 'M', 'N', false, false},
    {'7', 'X', 'M', 'N', false, false},
    {'1', 'A', 'M', 'N', false, false},
    {'H', 'A', 'M', 'N', false, false},
    {'M', 'X', 'O', 'N', false, false},
    {'Q', 'X', 'O', 'N', true, false},
    // The SpartaDOS family: whole trees and single directories.
    {'S', 'A', 'B', 'Y', false, false},
    {'M', 'X', 'B', 'N', true, false},
    {'S', 'A', 'S', 'Y', false, false},
    {'M', 'A', 'S', 'N', false, false},
    {'D', 'X', 'S', 'Y', false, false},
    {'D', 'A', 'S', 'Y', false, true},
    {'Q', 'A', 'S', 'Y', false, false},
    {'7', 'A', 'S', 'N', true, false},
    {'1', 'X', 'S', 'Y', false, false},
    {'S', 'X', 'X', 'Y', false, false},
    {'S', 'A', 'X', 'N', true, true},
    {'D', 'A', 'X', 'N', true, false},
    {'7', 'A', 'X', 'Y', false, false},
    {'H', 'X', 'X', 'Y', false, false},
    {'M', 'A', 'Y', 'Y', false, false},
    {'Q', 'X', 'Y', 'N', false, false},
    {'1', 'A', 'Y', 'N', false, false},
};

class TreepakRoundTrip : public ::testing::TestWithParam<Case> {
  protected:
    fs::path home() const { return tmp_.path() / "home"; }
    fs::path source() const { return home() / "games"; }

    RunResult runProgram(const char* program, const std::vector<std::string>& args) const {
        RunOptions options;
        options.cwd = home();
        options.env["HOME"] = home().string();
        options.env["TREEPAK_DRIVES"] = "C=" + home().string();
        return testsupport::run(program, args, options);
    }

    /// Adds a source file with its own modification time; `atari` is the
    /// path the disk gives it, empty when this build leaves it off.
    void addFile(const std::string& host, const std::string& atari, std::size_t size) {
        const fs::path path = source() / host;
        fs::create_directories(path.parent_path());
        const Bytes bytes = fsfix::pattern(size, static_cast<unsigned>(expected_.size() * 7 + 1));
        testsupport::writeFile(path, bytes);
        // Minutes and seconds differ from file to file; SpartaDOS keeps the minute.
        const std::time_t when =
            localTime(2024, 5, 6, 7, 8, 39) + static_cast<std::time_t>(expected_.size()) * 3671;
        testsupport::setModified(path, when);
        if (!atari.empty())
            expected_.emplace_back(atari, bytes,
                                   isSparta(GetParam().format) ? when - when % 60 : 0);
    }

    /// The source tree of the case and what the images must hold of it.
    void makeSource() {
        const Case& c = GetParam();
        const Geometry& g = geometryOf(c.density);
        const bool sparta = isSparta(c.format);
        const std::size_t data = sparta ? g.s : g.s - 3;  // bytes of one data sector
        const bool tree = sparta && c.subdirs == 'Y';
        fs::create_directories(source());
        addFile("EMPTY", "EMPTY", 0);
        addFile("one.dat", "ONE.DAT", data);
        addFile("ONEMORE.DAT", "ONEMORE.DAT", data + 1);
        // More data sectors than one SpartaDOS sector map lists.
        addFile("big.bin", "BIG.BIN", 70 * data + 17);
        // Two host names, one Atari name: two entries.
        addFile("a-b.txt", "A_B.TXT", 300);
        addFile("a_b.txt", "A_B.TXT", 301);
        addFile("my-file.$$$", "MY_FILE.___", 5);
        addFile("sub/x.txt", tree ? "SUB/X.TXT" : "", 7);
        addFile("sub/deep/y", tree ? "SUB/DEEP/Y" : "", 2 * data);
        addFile("sub/deep/empty", tree ? "SUB/DEEP/EMPTY" : "", 0);
        if (tree) {
            // Directories keep their dates too (set last: adding files changes them).
            const std::time_t when = localTime(2023, 11, 12, 13, 14, 15);
            testsupport::setModified(source() / "sub" / "deep", when);
            testsupport::setModified(source() / "sub", when + 3600);
            expected_.emplace_back("SUB/DEEP/", Bytes{}, when - when % 60);
            expected_.emplace_back("SUB/", Bytes{}, when + 3600 - when % 60);
        }
        if (c.several) {
            // Three files of 40 % of a disk each: two or more images.
            const std::size_t part = g.n * data * 2 / 5;
            for (int i = 1; i <= 3; ++i)
                addFile("part" + std::to_string(i) + ".bin", "PART" + std::to_string(i) + ".BIN",
                        part + i);
        }
    }

    /// The DOS files of the case, expected on every image.
    std::vector<Expected> makeDosFolder() {
        const Case& c = GetParam();
        std::vector<Expected> dos;
        if (!c.dosFiles) return dos;
        // The DOS folders of the formats the cases give DOS files to.
        const char* name = c.format == 'D' ? "DOS25" : c.format == 'S' ? "SPARTA" : "SPARTAX";
        EXPECT_TRUE(c.format == 'D' || c.format == 'S' || c.format == 'X') << c.format;
        const fs::path folder = home() / "TREEPAK" / name;
        fs::create_directories(folder);
        // A stand-in boot area: its bytes, not SpartaDOS's mark, stay at 0-8.
        const Bytes bootCode = fsfix::pattern(384, 5);
        EXPECT_NE(bootCode[7], 0x80);
        testsupport::writeFile(folder / "BOOTCODE", bootCode);
        const Bytes dosSys = fsfix::pattern(isSparta(c.format) ? 6000 : 4875, 3);
        testsupport::writeFile(folder / "DOS.SYS", dosSys);
        // SpartaDOS gives DOS.SYS a fixed date.
        dos.emplace_back("DOS.SYS", dosSys,
                         isSparta(c.format) ? localTime(1999, 1, 13, 18, 0, 0) : 0);
        if (!isSparta(c.format)) {
            const Bytes dupSys = fsfix::pattern(5126, 4);
            testsupport::writeFile(folder / "DUP.SYS", dupSys);
            dos.emplace_back("DUP.SYS", dupSys, 0);
        }
        return dos;
    }

    void configure() const {
        const char write = GetParam().dosFiles ? 'Y' : 'N';
        testsupport::writeText(home() / "TREEPAK.CFG",
                               std::string("*\r\n*\r\nM\r\nA\r\nC:\\TREEPAK\\\r\nD\r\n") + write +
                                   "\r\n" + write + "\r\nN\r\n");
    }

    /// An image a run wrote, from its summary line: "NAME: 3 files, 650 free sectors".
    struct Summary {
        std::string image;
        std::size_t files = 0;
        std::string free;  ///< ", 650 free sectors", as unpak's last line ends too
    };
    static std::vector<Summary> imagesOf(const std::string& out) {
        std::vector<Summary> images;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const auto colon = line.find(": ");
            const auto comma = line.find(", ", colon);
            if (colon == std::string::npos || comma == std::string::npos) {
                ADD_FAILURE() << "not a summary line: " << line;
                continue;
            }
            images.push_back({line.substr(0, colon),
                              std::stoul(line.substr(colon + 2, comma - colon - 2)),
                              line.substr(comma)});
        }
        return images;
    }

    /// Lists, checks and extracts one image; gives what came out of it.
    std::vector<Expected> readBack(const std::string& image, const std::string& label,
                                   const Summary& summary) const {
        const Case& c = GetParam();
        const Geometry& g = geometryOf(c.density);
        SCOPED_TRACE(label);
        std::vector<Expected> found;

        const RunResult list = runProgram(PROGRAM_PATH, {image});
        EXPECT_EQ(list.exitCode, 0) << list.err;
        EXPECT_EQ(list.err, "");
        const std::string kind = isSparta(c.format) ? "\nSpartaDOS, " : ", ";
        // The same free count as the builder's.
        EXPECT_NE(list.out.find(kind + g.name + summary.free + "\n"), std::string::npos)
            << list.out << "builder:" << summary.free;
        if (!isSparta(c.format)) {
            EXPECT_EQ(list.out.find("SpartaDOS"), std::string::npos) << list.out;
        }

        const RunResult check = runProgram(PROGRAM_PATH, {"-c", image});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        EXPECT_NE(check.out.find(": no problems found\n"), std::string::npos) << check.out;

        fs::create_directories(home() / "out");
        const fs::path out = home() / "out" / label;
        const RunResult extract = runProgram(PROGRAM_PATH, {"-x", image, out.string()});
        EXPECT_EQ(extract.exitCode, 0) << extract.err;
        if (!fs::is_directory(out)) {
            ADD_FAILURE() << "nothing extracted";
            return found;
        }
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            if (entry.is_directory()) {
                // SpartaDOS subdirectories, as "DIR/", with their dates.
                const std::string path = fs::relative(entry.path(), out).generic_string() + "/";
                EXPECT_NE(list.out.find(" " + path + "\n"), std::string::npos) << path;
                found.emplace_back(path, Bytes{}, hosttime::mtime(entry.path()));
                continue;
            }
            // A second entry of a name comes out as NAME~2: the disk's name is NAME.
            std::string atari = fs::relative(entry.path(), out).generic_string();
            const auto tilde = atari.rfind('~');
            if (tilde != std::string::npos && tilde + 1 < atari.size() &&
                std::all_of(atari.begin() + tilde + 1, atari.end(), ::isdigit))
                atari.erase(tilde);
            const std::string shown = " " + atari + "\n";
            EXPECT_NE(list.out.find(shown), std::string::npos) << atari << " not listed";
            found.emplace_back(atari, testsupport::readFile(entry.path()),
                               isSparta(c.format) ? hosttime::mtime(entry.path()) : 0);
        }
        const auto files = std::count_if(found.begin(), found.end(), [](const Expected& e) {
            return std::get<0>(e).back() != '/';
        });
        EXPECT_EQ(static_cast<std::size_t>(files), summary.files);
        return found;
    }

    TempDir tmp_;
    std::vector<Expected> expected_;
};

TEST_P(TreepakRoundTrip, EveryImageAndItsCopiesGiveTheTreeBack) {
    const Case& c = GetParam();
    const Geometry& g = geometryOf(c.density);
    makeSource();
    const std::vector<Expected> dos = makeDosFolder();
    configure();
    const std::string image = std::string("img.") + (c.kind == 'X' ? "xfd" : "atr");
    const RunResult build =
        runProgram(TREEPAK_PATH, {"~/games", image, std::string{c.density}, std::string{c.kind},
                                  std::string{c.format}, std::string{c.subdirs}});
    ASSERT_EQ(build.exitCode, 0) << build.out << build.err;
    EXPECT_EQ(build.err, "");
    const std::vector<Summary> images = imagesOf(build.out);
    ASSERT_FALSE(images.empty()) << build.out;
    if (c.several) {
        EXPECT_GE(images.size(), 2u) << build.out;
    }

    // SCP and DCM hold 40 tracks of 18 or 26 sectors: 720 or 1040 sectors.
    const bool classicGeometry = g.n == 720 || (g.n == 1040 && g.s == 128);
    std::vector<Expected> files;
    for (const Summary& summary : images) {
        const std::string& name = summary.image;
        std::vector<Expected> fromImage = readBack(name, name, summary);
        for (const Expected& d : dos)
            EXPECT_NE(std::find(fromImage.begin(), fromImage.end(), d), fromImage.end())
                << name << ": " << std::get<0>(d);
        for (const char* format : {"dcm", "scp", "di"}) {
            const std::string copy = fs::path(name).stem().string() + "." + format;
            const RunResult convert =
                runProgram(IMORPH_PATH, {std::string("-") + format, name, copy});
            if (std::string(format) != "di" && !classicGeometry) {
                EXPECT_NE(convert.exitCode, 0) << copy << " of a " << g.name << " disk";
                continue;
            }
            ASSERT_EQ(convert.exitCode, 0) << copy << "\n" << convert.out << convert.err;
            std::vector<Expected> fromCopy = readBack(copy, copy, summary);
            std::sort(fromCopy.begin(), fromCopy.end());
            std::sort(fromImage.begin(), fromImage.end());
            EXPECT_TRUE(fromCopy == fromImage) << copy << " gives other files than " << name;
        }
        for (Expected& e : fromImage)
            if (std::find(dos.begin(), dos.end(), e) == dos.end()) files.push_back(std::move(e));
    }
    // Each source file on exactly one image, under its Atari name, with its bytes and date.
    std::vector<Expected> wanted = expected_;
    std::sort(wanted.begin(), wanted.end());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files.size(), wanted.size());
    for (std::size_t i = 0; i < std::max(files.size(), wanted.size()); ++i) {
        if (i < files.size() && i < wanted.size() && files[i] == wanted[i]) continue;
        ADD_FAILURE() << "first difference at " << i << ": disk "
                      << (i < files.size()
                              ? std::get<0>(files[i]) + " (" +
                                    std::to_string(std::get<1>(files[i]).size()) + " bytes, time " +
                                    std::to_string(std::get<2>(files[i])) + ")"
                              : "-")
                      << ", source "
                      << (i < wanted.size()
                              ? std::get<0>(wanted[i]) + " (" +
                                    std::to_string(std::get<1>(wanted[i]).size()) +
                                    " bytes, time " + std::to_string(std::get<2>(wanted[i])) + ")"
                              : "-");
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, TreepakRoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = nameOf(info.param);
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
