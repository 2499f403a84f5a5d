// `unboxkit -c` and the options, run as processes.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "loader_run.h"
#include "unboxkit_process.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using loaderrun::append;
using loaderrun::segment;
using loaderrun::word;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

using unboxkitprocess::kBanner;
using unboxkitprocess::unboxkit;

// Directory iteration has no defined order, so the names are sorted to compare with a fixed list.
// The tests use this to show that a run leaves no stray file behind.
std::vector<std::string> entries(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/// A binary-load file of `size` bytes (size >= 7): one segment at $2000 if
/// it fits in memory, otherwise repeated ones.
Bytes binaryLoad(std::size_t size) {
    // For example, 91777 bytes become the $FF $FF header, two segments of 40000 data bytes and a
    // last one of 11763, each with 4 address bytes. They all load at $2000, one over the other,
    // since a single segment of that size would run past $FFFF. A size below 7 leaves no data byte
    // for the last segment.
    return loaderrun::binaryLoadOfSize(size, 40'000, 0x2000, 0x2000);
}

TEST(UnboxkitMake, RoundTripsThroughTheExtractor) {
    struct Case {
        std::size_t size;
        std::uintmax_t imageSize;
        const char* density;
    };
    // The sizes stand on both sides of the density switch. Single density has 720 sectors of 128
    // bytes, 92160 plus the 16-byte header, of which 91776 remain behind the three boot sectors.
    // One byte more needs 1040 sectors, where 132736 is the limit.
    const Case cases[] = {
        {7, 92176, "single"},
        {91776, 92176, "single"},
        {91777, 133136, "enhanced"},
        {132736, 133136, "enhanced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TempDir dir;
        const Bytes file = binaryLoad(c.size);
        writeFile(dir / "game.xex", file);
        auto made = unboxkit(dir, {"-c", "game.xex", "game.atr"});
        EXPECT_EQ(made.exitCode, 0);
        EXPECT_EQ(made.out, kBanner + "No errors, game.atr made from game.xex (" +
                                std::to_string(c.size) + " bytes, " + c.density +
                                " density ATR)\n\n");
        EXPECT_EQ(made.err, "");
        ASSERT_EQ(fs::file_size(dir / "game.atr"), c.imageSize);

        // Back out with the built-in reference, UNBOXKIT_BOOT unset.
        auto back = unboxkit(dir, {"game.atr", "back.xex"});
        EXPECT_EQ(back.exitCode, 0);
        EXPECT_EQ(back.out, kBanner + "No errors, back.xex extracted successfully (" +
                                std::to_string(c.size) + " bytes)\n\n");
        EXPECT_EQ(readFile(dir / "back.xex"), file);

        // XFD: the same sectors without the header.
        auto xfd = unboxkit(dir, {"-c", "game.xex", "game.XFD"});
        EXPECT_EQ(xfd.exitCode, 0);
        EXPECT_NE(xfd.out.find(std::string(c.density) + " density XFD)"), std::string::npos);
        Bytes atrImage = readFile(dir / "game.atr");
        EXPECT_EQ(readFile(dir / "game.XFD"), Bytes(atrImage.begin() + 16, atrImage.end()));
    }
}

// unboxkit reads every format imorph writes: a boot image converted into
// each of them gives back the same file, also when the ATR came from an XFD
// image of unboxkit's own.
TEST(UnboxkitMake, ImagesConvertedByImorphExtractToTheSameBytes) {
    // 5000 bytes fit a single density image and 100000 need enhanced density, so each format is
    // tried with both disk sizes.
    for (const std::size_t size : {std::size_t{5000}, std::size_t{100'000}}) {
        SCOPED_TRACE(size);
        TempDir dir;
        const Bytes file = binaryLoad(size);
        writeFile(dir / "game.xex", file);
        ASSERT_EQ(unboxkit(dir, {"-c", "game.xex", "game.atr"}).exitCode, 0);
        ASSERT_EQ(unboxkit(dir, {"-c", "game.xex", "own.xfd"}).exitCode, 0);
        testsupport::RunOptions options;
        options.cwd = dir.path();
        for (const char* format : {"xfd", "scp", "dcm", "di"}) {
            SCOPED_TRACE(format);
            const std::string image = std::string("game.") + format;
            // No output name is given here. The result is expected beside the input, with the
            // format as its extension, and the next run reads it from there.
            auto converted =
                testsupport::run(IMORPH_PATH, {std::string("-") + format, "game.atr"}, options);
            ASSERT_EQ(converted.exitCode, 0) << converted.out;
            auto back = unboxkit(dir, {image, "back.xex"});
            EXPECT_EQ(back.exitCode, 0) << back.err;
            EXPECT_EQ(back.out, kBanner + "No errors, back.xex extracted successfully (" +
                                    std::to_string(size) + " bytes)\n\n");
            EXPECT_EQ(back.err, "");
            EXPECT_EQ(readFile(dir / "back.xex"), file);
            // Without the removal, a later format whose extraction wrote nothing could pass on the
            // file left by the one before.
            fs::remove(dir / "back.xex");
        }
        auto own = unboxkit(dir, {"own.xfd", "own.xex"});
        EXPECT_EQ(own.exitCode, 0) << own.err;
        EXPECT_EQ(readFile(dir / "own.xex"), file);
        // An XFD image carries no header, so the converter has to write a new one that unboxkit
        // accepts.
        auto fromXfd =
            testsupport::run(IMORPH_PATH, {"-atr", "own.xfd", "fromxfd.atr"}, options);
        ASSERT_EQ(fromXfd.exitCode, 0) << fromXfd.out;
        EXPECT_EQ(unboxkit(dir, {"fromxfd.atr", "fromxfd.xex"}).exitCode, 0);
        EXPECT_EQ(readFile(dir / "fromxfd.xex"), file);
    }
}

TEST(UnboxkitMake, ReplacesAnExistingImage) {
    TempDir dir;
    writeFile(dir / "game.xex", binaryLoad(500));
    // The ten old bytes must be gone: a size of exactly 92176 shows a replacement and not an
    // append.
    writeFile(dir / "game.atr", Bytes(10, 0x42));
    auto r = unboxkit(dir, {"-c", "game.xex", "game.atr"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(fs::file_size(dir / "game.atr"), 92176u);
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"game.atr", "game.xex"}));
}

TEST(UnboxkitMake, RefusalsTellWhyAndLeaveNoImage) {
    Bytes cut = binaryLoad(300);
    // What is left is the 2-byte header, 4 address bytes and 194 data bytes, while the addresses
    // still announce 294, from $2000 to $2125.
    cut.resize(200);
    // The harmless one-byte segment moves the refused one to offset 7 (2 + 4 + 1), which shows
    // that later segments are checked too. That one starts below the loader and reaches into it
    // from $0700 to $077F.
    Bytes overLoader = append({0xFF, 0xFF}, segment(0x2000, {0x60}));
    overLoader = append(overLoader, segment(0x0600, Bytes(0x180, 0xEA)));
    overLoader = append(overLoader, segment(loaderrun::kRunad, word(0x2000)));
    // Eight of the 16 bytes fall on the end of the sector buffer and eight lie behind it: a
    // partial overlap is enough for a refusal.
    Bytes overBuffer = append({0xFF, 0xFF}, segment(0x0480 - 8, Bytes(16, 0)));
    // Touches both reserved areas in one segment, so the message has to name both and not stop at
    // the first.
    Bytes overBoth = append({0xFF, 0xFF}, segment(0x0400, Bytes(0x400, 0xEA)));
    struct Case {
        const char* name;
        Bytes file;
        std::string message;
    };
    // Offsets in the messages count from the start of the file, so the first segment is at 2,
    // behind the $FF $FF header. 132737 is one byte more than 1037 sectors of 128 bytes hold.
    const Case cases[] = {
        {"not a binary-load file",
         {'1', '0', ' ', 'P', 'R', 'I', 'N', 'T'},
         "game.xex: not a binary-load file at offset 0: no $FF $FF header"},
        {"empty", {}, "game.xex: not a binary-load file at offset 0: the file is empty"},
        {"cut segment", cut,
         "game.xex: not a binary-load file at offset 2: the segment $2000-$2125 needs 294 data "
         "bytes, the file ends after 194"},
        {"too large", binaryLoad(132737),
         "game.xex: 132737 bytes, too large for a boot disk (at most 132736 bytes)"},
        {"far too large", Bytes(1'000'000, 0xFF),
         "game.xex: 1000000 bytes, too large for a boot disk (at most 132736 bytes)"},
        {"segment over the loader", overLoader,
         "game.xex: the segment $0600-$077F at offset 7 would load over the boot loader "
         "($0700-$087F)"},
        {"segment over the sector buffer", overBuffer,
         "game.xex: the segment $0478-$0487 at offset 2 would load over the boot loader's "
         "sector buffer ($0400-$047F)"},
        {"segment over the sector buffer and the loader", overBoth,
         "game.xex: the segment $0400-$07FF at offset 2 would load over the boot loader's "
         "sector buffer ($0400-$047F) and the boot loader ($0700-$087F)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "game.xex", c.file);
        auto r = unboxkit(dir, {"-c", "game.xex", "game.atr"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, kBanner + c.message + "\n\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(entries(dir), std::vector<std::string>{"game.xex"});

        // An image already there stays as it was.
        writeFile(dir / "old.xfd", Bytes(5, 0x11));
        // The input is refused again, so the existing target must not be truncated before the
        // input has been checked.
        r = unboxkit(dir, {"-c", "game.xex", "old.xfd"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(readFile(dir / "old.xfd"), Bytes(5, 0x11));
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"game.xex", "old.xfd"}));
    }
}

TEST(UnboxkitMake, FilesThatCannotBeReadOrWritten) {
    TempDir dir;
    const Bytes file = binaryLoad(100);
    writeFile(dir / "game.xex", file);
    fs::create_directory(dir / "folder");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The last case names the input with another spelling, so a plain comparison of the two
    // arguments would miss that they are one file.
    const Case cases[] = {
        {{"-c", "none.xex", "x.atr"}, "none.xex: cannot open the file (No such file or directory)"},
        {{"-c", "folder", "x.atr"}, "folder: cannot open the file (not a regular file)"},
        {{"-c", "game.xex", "missing/x.atr"},
         "missing/x.atr: cannot write the image (No such file or directory)"},
        {{"-c", "game.xex", "folder"}, "folder: cannot write the image (not a regular file)"},
        {{"-c", "game.xex", "./game.xex"},
         "./game.xex: the image would replace the file it is made from"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto r = unboxkit(dir, c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, kBanner + c.message + "\n\n");
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"folder", "game.xex"}));
        // An image that could not take the place of the directory must not end up inside it
        // either.
        EXPECT_TRUE(fs::is_empty(dir / "folder"));
    }
    // Checked after the loop because the last case aims at the input itself, which must keep its
    // bytes.
    EXPECT_EQ(readFile(dir / "game.xex"), file);
}

TEST(UnboxkitMake, WrongArgumentCountShowsTheMakeUsage) {
    // Three arguments are the valid form, so one, two and four are tried. game.xex exists, which
    // leaves the count as the reason for the refusal.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-c"}, {"-c", "game.xex"}, {"-c", "game.xex", "game.atr", "more"}}) {
        SCOPED_TRACE(args.size());
        TempDir dir;
        writeFile(dir / "game.xex", binaryLoad(100));
        auto r = unboxkit(dir, args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, kBanner + "usage: unboxkit -c file image.atr\n\n");
        EXPECT_EQ(entries(dir), std::vector<std::string>{"game.xex"});
    }
}

TEST(UnboxkitOptions, VersionAndHelp) {
    TempDir dir;
    auto version = unboxkit(dir, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The version line stands alone, without the banner that the help text starts with.
    EXPECT_EQ(version.out, "unboxkit 1.0\n");
    EXPECT_EQ(version.err, "");

    std::string help;
    for (const char* option : {"-h", "--help"}) {
        SCOPED_TRACE(option);
        // Options count as the first argument whatever follows.
        auto r = unboxkit(dir, {option, "out.xex"});
        EXPECT_EQ(r.exitCode, 0);
        // rfind with position 0 can match only at the very start, so this is a prefix test and
        // leaves the wording further down free to change.
        EXPECT_EQ(r.out.rfind(kBanner + "usage: unboxkit atrname.atr file\n"
                                        "       unboxkit -c file image.atr\n",
                              0),
                  0u)
            << r.out;
        for (const char* named : {"-h, --help", "--version", "./-h", "UNBOXKIT_BOOT"})
            EXPECT_NE(r.out.find(named), std::string::npos) << named;
        EXPECT_EQ(r.err, "");
        // The first spelling's text is kept and the second one's compared with it, so both must
        // print the same.
        if (help.empty()) help = r.out;
        EXPECT_EQ(r.out, help);
    }
    // The out.xex given after the option must not have been created.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(UnboxkitOptions, FilesNamedLikeOptionsAreReachedWithDotSlash) {
    TempDir dir;
    const Bytes file = binaryLoad(300);
    writeFile(dir / "-h", file);
    // The leading ./ keeps both names from being taken as options. The image name has no
    // extension, and the result is an ATR.
    auto made = unboxkit(dir, {"-c", "./-h", "./--help"});
    EXPECT_EQ(made.exitCode, 0);
    EXPECT_EQ(made.out,
              kBanner + "No errors, ./--help made from ./-h (300 bytes, single density ATR)\n\n");
    auto back = unboxkit(dir, {"./--help", "./-c"});
    EXPECT_EQ(back.exitCode, 0);
    EXPECT_EQ(back.out, kBanner + "No errors, ./-c extracted successfully (300 bytes)\n\n");
    EXPECT_EQ(readFile(dir / "-c"), file);
}

}  // namespace
